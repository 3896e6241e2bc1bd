#ifndef HERALDIX_CGI_CGI_TEST_UTIL_H_
#define HERALDIX_CGI_CGI_TEST_UTIL_H_

// Helpers for the cgi tests: a temporary directory and the capture of what is
// written to standard output or standard error.

#include <cstdio>
#include <string>

namespace heraldix {

/// A fresh directory under the system's temporary directory, removed with all it
/// holds when the object goes away.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  /// Returns the directory's path.
  const std::string& path() const { return path_; }

  /// Writes `contents` byte for byte to the file `name` in the directory and
  /// returns the file's path.
  std::string WriteFile(const std::string& name, const std::string& contents) const;

 private:
  std::string path_;
};

/// Sends everything written to `stream` (stdout or stderr), through stdio or its
/// file descriptor, into a temporary file until Finish() or destruction.
class StreamCapture {
 public:
  explicit StreamCapture(std::FILE* stream);
  ~StreamCapture();
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

  /// Restores the stream and returns every byte written to it while captured.
  std::string Finish();

 private:
  std::FILE* stream_;
  std::FILE* capture_;
  int savedFd_;
};

/// Points standard input at a file holding exactly `contents`.
void ReplaceStandardInput(const std::string& contents);

/// Returns the bytes left unread on standard input.
std::string RestOfStandardInput();

}  // namespace heraldix

#endif  // HERALDIX_CGI_CGI_TEST_UTIL_H_
