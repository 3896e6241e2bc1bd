/*
 * Runs a built program as a child process around a temporary directory and reports its output and
 * how it ended. Run creates three pipes, forks, lets the child turn into the program through
 * ExecProgram, moves the data in Exchange and reaps the child in WaitUntil, with one deadline
 * spanning both. RunPage and Add go through Run, while Start returns straight after the fork and
 * leaves the pid for a later Wait. The registry, store and load files all live under the directory
 * that the constructor sets, and a few environment entries also steer how the child is set up
 * before it executes.
 */
#include "tests/blackbox/installation.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/blackbox/store_dump.h"

namespace heraldix {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers lead into the strings themselves, so they hold only while `texts` lives unchanged.
// The closing null is how execve finds the end of each list.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  return pointers;
}

bool IsRunAsNobody(const Environment& env) { return env.count("HERALDIX_TEST_RUN_AS_NOBODY") != 0; }

// Writes to a pipe whose reader may have ended (a run that exits without
// reading its input): that is EPIPE for the caller, never a SIGPIPE that ends
// the test. The signal is blocked for this thread only and only meanwhile, so
// the runs started later get the default.
ssize_t WriteToPipe(int fd, const char* data, std::size_t size) {
  sigset_t brokenPipe;
  sigset_t previous;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
  const ssize_t count = write(fd, data, size);
  // The signal calls below may overwrite errno, so the write's own value is kept and put back
  // before returning.
  const int writeError = errno;
  // A reader that ends in the middle of a long write leaves the signal
  // pending although the write returns the part it wrote.
  sigset_t pending;
  sigpending(&pending);
  if (sigismember(&pending, SIGPIPE)) {
    const timespec noWait{};
    // Takes the pending signal off without waiting. Left pending, it would be delivered as soon as
    // the old mask returns, and end the test.
    sigtimedwait(&brokenPipe, nullptr, &noWait);
  }
  errno = writeError;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return count;
}

// Feeds `input` to `inFd` while draining `outFd` and `errFd`, so that neither
// side blocks on a full pipe, until both close or `deadline` passes.
void Exchange(int inFd, const std::string& input, int outFd, int errFd, Clock::time_point deadline,
              std::string* out, std::string* err) {
  std::size_t written = 0;
  // With nothing to send, the program must see end of input at once, or one that reads its input
  // would wait for it.
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  while (outFd >= 0 || errFd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    // poll skips negative descriptors and leaves their revents at 0, so closed pipes can keep
    // their fixed slots: 0 output, 1 errors, 2 input.
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    // The cap of 1000 ms keeps the wait within an int even when the deadline is time_point::max();
    // the loop simply polls again. After EINTR the revents are still 0, so the round does nothing.
    if (poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 &&
        errno != EINTR) {
      break;
    }
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a hang-up without data must reach read too, whose 0
      // result closes the pipe and lets the loop end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        (i == 0 ? out : err)->append(buffer, count);
      } else {
        close(fds[i].fd);
        (i == 0 ? outFd : errFd) = -1;
      }
    }
    if (inFd >= 0 && fds[2].revents != 0) {
      ssize_t count = WriteToPipe(inFd, input.data() + written, input.size() - written);
      if (count > 0) written += count;
      if (count < 0 || written == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  // Closes what the deadline or an early end of both outputs left open; -1 marks those already
  // closed.
  for (int fd : {inFd, outFd, errFd}) {
    if (fd >= 0) close(fd);
  }
}

// Waits for `pid` until `deadline`, then kills it; fills in how it ended.
void WaitUntil(pid_t pid, Clock::time_point deadline, RunResult* result) {
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      result->hung = true;
      kill(pid, SIGKILL);
      // This wait blocks, to reap the killed process and get its status: normally signal 9 with
      // exitCode still -1. A process that exited just before the kill keeps its own exit code,
      // though hung is set.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (WIFEXITED(status)) result->exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result->signal = WTERMSIG(status);
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

Installation::Installation() {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // string literal.
  char pattern[] = "/tmp/heraldix-test-XXXXXX";
  dir_ = mkdtemp(pattern);
  chmod(dir_.c_str(), 0755);  // readable by the unprivileged runs of some tests
  WriteRegistry(RegistryText(dir_));
}

Installation::~Installation() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

std::string Installation::RegistryText(const std::string& rootDir, int wait1, int wait2) {
  char waits[128];
  // The values are written as eight hex digits: 30 becomes dword:0000001e and 10 becomes
  // dword:0000000a. Both lines together take 60 characters.
  std::snprintf(waits, sizeof waits, "\"browserwait1\"=dword:%08x\n\"browserwait2\"=dword:%08x\n",
                static_cast<unsigned>(wait1), static_cast<unsigned>(wait2));
  return "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix]\n\"rootdir\"=\"" +
         rootDir + "\"\n\"url\"=\"http://localhost/\"\n" + waits;
}

void Installation::WriteRegistry(const std::string& text) const { WriteFile("heraldix.reg", text); }

void Installation::WriteFile(const std::string& name, const std::string& content) const {
  std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string Installation::ReadFile(const std::string& name) const {
  return ReadWholeFile(dir_ + "/" + name);
}

std::vector<std::string> Installation::FilesStartingWith(const std::string& prefix) const {
  std::vector<std::string> names;
  DIR* listing = opendir(dir_.c_str());
  if (listing == nullptr) return names;
  while (dirent* entry = readdir(listing)) {
    // Searching backwards from position 0 can match only at the start of the name. An empty prefix
    // matches every entry, "." and ".." included.
    if (std::string(entry->d_name).rfind(prefix, 0) == 0) names.push_back(entry->d_name);
  }
  closedir(listing);
  return names;
}

std::string Installation::ProgramFor(const Environment& env) const {
  if (!IsRunAsNobody(env)) return HERALDIX_BINARY;
  const std::string copy = dir_ + "/heraldix";
  struct stat info {};
  // The copy is made once and reused by later runs. It needs the chmod because a file created by
  // ofstream has no execute permission.
  if (stat(copy.c_str(), &info) != 0) {
    WriteFile("heraldix", ReadWholeFile(HERALDIX_BINARY));
    chmod(copy.c_str(), 0755);
  }
  return copy;
}

// Runs between fork and execve, so every failure leaves through _exit, which skips the exit
// handlers and stdio buffers inherited from the test. The code tells the step: 126 changing user,
// 124 size limit, 125 output file, 127 execve.
void Installation::ExecProgram(const std::vector<std::string>& args, const Environment& env) const {
  const std::string program = ProgramFor(env);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  Environment all = {
      {"PATH", "/usr/bin:/bin"}, {"TZ", timeZone}, {"HERALDIX_REGISTRY", registryPath()}};
  // Entries of `env` win over the three defaults, so a test can replace even TZ or the registry
  // path.
  for (const auto& entry : env) all[entry.first] = entry.second;
  std::vector<std::string> envp;
  for (const auto& entry : all) envp.push_back(entry.first + "=" + entry.second);
  // The group goes first, because after setuid the process may no longer change it. When the test
  // isn't root, the run keeps the current user.
  if (IsRunAsNobody(env) && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
    _exit(126);
  }
  const auto sizeLimit = env.find("HERALDIX_TEST_FILE_SIZE_LIMIT");
  if (sizeLimit != env.end()) {
    const rlimit limit{std::stoul(sizeLimit->second), std::stoul(sizeLimit->second)};
    // Ignored signals and resource limits both survive execve. Without the ignore, SIGXFSZ would
    // end the program before it could see the write fail.
    if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
  }
  const auto output = env.find("HERALDIX_TEST_STDOUT");
  if (output != env.end()) {
    // Opened after the change of user, so that user needs write access. The file must exist
    // already, as O_CREAT is not given.
    const int fd = open(output->second.c_str(), O_WRONLY);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(125);
  }
  execve(program.c_str(), PointersTo(argv).data(), PointersTo(envp).data());
  _exit(127);
}

RunResult Installation::RunPage(const std::string& user, const std::string& method,
                                const std::string& query, const std::string& body) const {
  Environment env = {{"AUTH_USER", user}, {"REQUEST_METHOD", method}};
  if (!query.empty()) env["QUERY_STRING"] = query;
  // Counts bytes, so the body "a=1" gives 3. For an empty body or query the variable is absent,
  // not empty.
  if (!body.empty()) env["CONTENT_LENGTH"] = std::to_string(body.size());
  return Run({}, env, body);
}

RunResult Installation::Run(const std::vector<std::string>& args, const Environment& env,
                            const std::string& input, std::chrono::milliseconds limit) const {
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the original descriptors out of the program, while the dup2 copies on 0, 1 and
  // 2 stay open. Otherwise the program would hold a write end of its own input and never see it
  // end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return RunResult{};
  }
  ProgramFor(env);  // any copy is made before the fork
  const auto deadline = limit.count() > 0 ? Clock::now() + limit : Clock::time_point::max();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    ExecProgram(args, env);
  }
  // The parent has to drop the child's ends: with a write end still open here, the output pipes
  // would never report their end to Exchange.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  RunResult result;
  Exchange(in[1], input, out[0], err[0], deadline, &result.out, &result.err);
  WaitUntil(pid, deadline, &result);
  return result;
}

pid_t Installation::Start(const std::vector<std::string>& args, const Environment& env,
                          int* inputFd, int* outputFd) const {
  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  if (inputFd != nullptr && pipe2(input, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
  if (outputFd != nullptr && pipe2(output, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
  ProgramFor(env);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(inputFd != nullptr ? input[0] : null, 0);
    dup2(outputFd != nullptr ? output[1] : null, 1);
    dup2(null, 2);
    ExecProgram(args, env);
  }
  // The returned ends belong to the caller. A program that reads to the end of its input goes on
  // waiting until the caller closes `*inputFd`.
  if (inputFd != nullptr) {
    close(input[0]);
    *inputFd = input[1];
  }
  if (outputFd != nullptr) {
    close(output[1]);
    *outputFd = output[0];
  }
  return pid;
}

int Installation::Wait(pid_t pid) {
  int status = 0;
  // Retries when a signal interrupts the wait. A successful wait reaps the process, so each pid
  // can be waited for once.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Installation::Add(const std::string& text) const {
  RunResult result = Run({"-addtext", text});
  // A failed ASSERT returns from this function only; the calling test is marked as failed but
  // carries on.
  ASSERT_EQ(result.exitCode, 0) << result.err;
}

namespace {

// One line of db_load's -T text: printable bytes as they are, "\\" for a
// backslash, "\hh" for anything else.
std::string LoadLine(const std::string& bytes) {
  std::string line;
  char hex[4];
  // The bytes A, NUL and newline become A\00\0a, so each record part stays on one line. The
  // unsigned type matters: a negative char would print as ffffffff rather than ff.
  for (unsigned char c : bytes) {
    // Has to come before the printable range, which contains the backslash as well.
    if (c == '\\') {
      line += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      line.push_back(static_cast<char>(c));
    } else {
      std::snprintf(hex, sizeof hex, "\\%02x", c);
      line += hex;
    }
  }
  return line + "\n";
}

}  // namespace

void Installation::LoadStore(
    const std::vector<std::pair<std::string, std::string>>& records) const {
  std::string text;
  // The -T format takes alternating lines, a key and then its value. It carries no header, hence
  // the explicit -t btree below.
  for (const auto& record : records) text += LoadLine(record.first) + LoadLine(record.second);
  WriteFile("load.txt", text);
  std::string command = "db5.3_load -T -t btree -f '" + dir_ + "/load.txt' '" + storePath() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::vector<std::pair<std::string, std::string>> Installation::Records() const {
  return DumpStore(storePath());
}

}  // namespace heraldix
