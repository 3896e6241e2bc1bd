#ifndef HERALDIX_TESTS_BLACKBOX_INSTALLATION_H_
#define HERALDIX_TESTS_BLACKBOX_INSTALLATION_H_

// A temporary installation of the built program: its own directory, registry
// file and time zone. Runs the real binary and reads its real store.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace heraldix {

/// What one run of the program left behind.
struct RunResult {
  std::string out;
  std::string err;
  int exitCode = -1;  // -1 when the process did not exit by itself
  int signal = 0;     // the signal that ended it, 0 when none did
  bool hung = false;  // killed when it outlived its time limit
};

/// Environment variables for one run (name -> value); a run starts from an
/// empty environment plus PATH, TZ and HERALDIX_REGISTRY.
using Environment = std::map<std::string, std::string>;

class Installation {
 public:
  /// Creates the directory and a registry file naming it as rootdir, with
  /// browserwait1 = 30 and browserwait2 = 10.
  Installation();
  /// Removes the directory and everything in it.
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const std::string& dir() const { return dir_; }
  std::string storePath() const { return dir_ + "/Heraldix.db"; }
  std::string registryPath() const { return dir_ + "/heraldix.reg"; }

  /// Replaces the registry file's text.
  void WriteRegistry(const std::string& text) const;
  /// The registry text naming `rootDir` with the given refresh intervals.
  static std::string RegistryText(const std::string& rootDir, int wait1 = 30, int wait2 = 10);

  /// Runs the program with `args`, extra environment `env` and `input` on
  /// standard input, and waits for it; with a non-zero `limit`, kills it once
  /// it outlives that. HERALDIX_TEST_RUN_AS_NOBODY in `env` runs it as nobody;
  /// HERALDIX_TEST_STDOUT=path sends its standard output to that file;
  /// HERALDIX_TEST_FILE_SIZE_LIMIT=bytes lets it write no file past that size
  /// (a write there fails with EFBIG, as on a full disk).
  RunResult Run(const std::vector<std::string>& args, const Environment& env = {},
                const std::string& input = "",
                std::chrono::milliseconds limit = std::chrono::milliseconds::zero()) const;
  /// A page request of `user` (AUTH_USER) by `method`, with `query` as the
  /// query string and, when not empty, `body` as the request's body.
  RunResult RunPage(const std::string& user, const std::string& method,
                    const std::string& query, const std::string& body = "") const;
  /// Starts the program without waiting; returns its pid. With `inputFd`, its
  /// standard input is a pipe whose write end is returned there; otherwise it
  /// reads nothing. With `outputFd`, its standard output is a pipe whose read
  /// end is returned there; otherwise output is dropped.
  pid_t Start(const std::vector<std::string>& args, const Environment& env = {},
              int* inputFd = nullptr, int* outputFd = nullptr) const;
  /// Waits for a started run; returns its exit code (-1 when killed).
  static int Wait(pid_t pid);

  /// `-addtext text`, expected to succeed.
  void Add(const std::string& text) const;
  /// Creates the store with exactly `records` (raw key and value bytes, NULs
  /// included) through db5.3_load, as a store made elsewhere would be.
  void LoadStore(const std::vector<std::pair<std::string, std::string>>& records) const;
  /// Every record of the store, in key order, as read by db5.3_dump -p.
  std::vector<std::pair<std::string, std::string>> Records() const;
  /// Writes `content` to file `name` in the installation directory.
  void WriteFile(const std::string& name, const std::string& content) const;
  std::string ReadFile(const std::string& name) const;
  /// The names of the files in the installation directory that begin with
  /// `prefix`, in no particular order.
  std::vector<std::string> FilesStartingWith(const std::string& prefix) const;

  /// The time zone for every run; a POSIX TZ string (needs no zone files).
  std::string timeZone = "UTC0";

 private:
  /// In a forked child: becomes nobody when `env` asks for it, then executes
  /// the program with `args` and the run's environment.
  [[noreturn]] void ExecProgram(const std::vector<std::string>& args, const Environment& env) const;
  /// The program file a run executes: the built one, or for a run as nobody
  /// a copy in this installation, since the build folder may be closed to it.
  std::string ProgramFor(const Environment& env) const;
  std::string dir_;
};

/// Reads a whole file; "" when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace heraldix

#endif  // HERALDIX_TESTS_BLACKBOX_INSTALLATION_H_
