#include "platform/spill_file.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace heraldix {

namespace {

constexpr std::size_t kBufferBytes = 1 << 16;

// Where a spill file goes when TMPDIR names no usable folder: on disk, since
// /tmp may be a file system in memory.
constexpr const char* kDiskTemporaryFolder = "/var/tmp";

// Creates an unlinked file in `folder`: one that never had a name where the
// file system allows that, else one whose name is removed at once.
int CreateUnlinkedFile(const std::string& folder) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  std::string pattern = folder + "/heraldix-list-XXXXXX";
  const int named = mkostemp(&pattern[0], O_CLOEXEC);
  if (named >= 0) unlink(pattern.c_str());
  return named;
}

// The folders to try, first to last: TMPDIR when it names one, then the disk's.
std::vector<std::string> TemporaryFolders() {
  std::vector<std::string> folders;
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/') folders.push_back(tmpdir);
  folders.push_back(kDiskTemporaryFolder);
  return folders;
}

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
  int fd = -1;
  for (const std::string& folder : TemporaryFolders()) {
    fd = CreateUnlinkedFile(folder);
    if (fd >= 0) break;
  }
  if (fd < 0) return Fail(error);
  file_ = fdopen(fd, "w+");
  if (file_ == nullptr) {
    close(fd);
    return Fail(error);
  }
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
