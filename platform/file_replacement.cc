/*
 * Writes the content to a new file named after the target plus a random suffix, then renames that
 * file over the target. The two share a folder because rename cannot cross file systems. After a
 * failure the rename is skipped, but the descriptor is still closed and the new file unlinked.
 */
#include "platform/file_replacement.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace heraldix {

namespace {

// Writes all of `content` to `fd`; false with errno set when that fails.
bool WriteAll(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t written = write(fd, content.data() + done, content.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that returns 0 sets no errno, so one is supplied for the caller's strerror.
      if (written == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

Replacement ReplaceFile(const std::string& path, const std::string& content, std::string* error) {
  std::string pattern = path + ".XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  // mkostemp creates with O_EXCL and mode 0600.
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return Replacement::kOpenFailed;
  }
  Replacement result = Replacement::kDone;
  if (!WriteAll(fd, content)) {
    *error = std::strerror(errno);
    result = Replacement::kWriteFailed;
  }
  // close can report a delayed write error, so it is checked before the rename; the text of an
  // earlier error is kept.
  if (close(fd) != 0 && result == Replacement::kDone) {
    *error = std::strerror(errno);
    result = Replacement::kWriteFailed;
  }
  if (result == Replacement::kDone && rename(temporary.data(), path.c_str()) != 0) {
    *error = std::strerror(errno);
    result = Replacement::kOpenFailed;
  }
  if (result != Replacement::kDone) unlink(temporary.data());
  return result;
}

}  // namespace heraldix
