#include "platform/spill_file.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace heraldix {

namespace {

constexpr std::size_t kBufferBytes = 1 << 16;

bool Fail(std::string* error) {
  *error = std::strerror(errno != 0 ? errno : EIO);
  return false;
}

bool WriteAll(int fd, const char* data, std::size_t size, std::string* error) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return Fail(error);
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Copies `in` from its current offset to its end with read and write.
bool CopyByReading(int in, int out, std::string* error) {
  char buffer[kBufferBytes];
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(error);
    if (got == 0) return true;
    if (!WriteAll(out, buffer, static_cast<std::size_t>(got), error)) return false;
  }
}

}  // namespace

SpillFile::~SpillFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool SpillFile::Create(std::string* error) {
  errno = 0;
  file_ = std::tmpfile();
  if (file_ == nullptr) return Fail(error);
  setvbuf(file_, nullptr, _IOFBF, kBufferBytes);
  return true;
}

bool SpillFile::CopyTo(int fd, std::string* error) {
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_)) return Fail(error);
  const int in = fileno(file_);
  off_t offset = 0;
  const off_t size = lseek(in, 0, SEEK_END);
  if (size < 0) return Fail(error);
  // The kernel copies from file to file or pipe without this process
  // touching the bytes; where it cannot, read and write do.
  while (offset < size) {
    const ssize_t sent = sendfile(fd, in, &offset, static_cast<std::size_t>(size - offset));
    if (sent > 0) continue;
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EINVAL || errno == ENOSYS)) {
      if (lseek(in, offset, SEEK_SET) < 0) return Fail(error);
      return CopyByReading(in, fd, error);
    }
    if (sent == 0) errno = EIO;
    return Fail(error);
  }
  return true;
}

}  // namespace heraldix
