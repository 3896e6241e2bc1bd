#include "platform/open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace heraldix {

namespace {

std::string stateFolder;
std::string libraryHome;
int refusedOpens = 0;

// The part of `path` below `folder`, without leading slashes; false when
// `path` does not begin with the folder.
bool PathBelow(const std::string& folder, const std::string& path, std::string* relative) {
  if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
  if (folder.back() != '/' && path.size() > folder.size() && path[folder.size()] != '/') {
    return false;
  }
  std::string::size_type start = folder.size();
  while (start < path.size() && path[start] == '/') ++start;
  *relative = path.substr(start);
  return !relative->empty();
}

// A file of the library's own in its home, looked for without creating it.
bool IsLibraryFileInHome(const std::string& path, int flags) {
  std::string name;
  return (flags & O_CREAT) == 0 && PathBelow(libraryHome, path, &name) &&
         name.compare(0, 5, "__db.") == 0 && name.find('/') == std::string::npos;
}

// Opens without blocking: a FIFO or a device planted in the folder would
// otherwise hold the run (and the store's lock) for ever.
int OpenAt2(int folderFd, const std::string& relative, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC | O_NONBLOCK);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  long fd;
  do {
    fd = syscall(SYS_openat2, folderFd, relative.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

bool IsGroupWritable(int folderFd) {
  struct stat info {};
  return fstat(folderFd, &info) == 0 && (info.st_mode & S_IWGRP) != 0;
}

// Opens, and tells whether this open created the file: a file that is there
// already (someone else's, perhaps) keeps its mode.
int OpenNoting(int folderFd, const std::string& relative, int flags, mode_t mode, bool* created) {
  *created = false;
  if ((flags & O_CREAT) == 0 || (flags & O_EXCL) != 0) {
    int fd = OpenAt2(folderFd, relative, flags, mode);
    *created = fd >= 0 && (flags & O_CREAT) != 0;
    return fd;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = OpenAt2(folderFd, relative, flags | O_EXCL, mode);
    if (fd >= 0) {
      *created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = OpenAt2(folderFd, relative, flags & ~O_CREAT, mode);
    if (fd >= 0 || errno != ENOENT) return fd;  // ENOENT: removed meanwhile
  }
  return -1;
}

// A FIFO opened for writing without a reader fails with ENXIO; anything else
// that is not a regular file opens, and is closed again here.
int KeepRegularFile(int fd, int flags) {
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = kNotRegularFile;
    return -1;
  }
  if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A file created in a group-writable folder is the group's to read and write
// and nobody else's, whatever the umask.
void ShareWithGroup(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return;
  fchmod(fd, (info.st_mode & 07770) | S_IRGRP | S_IWGRP);
}

int OpenBeneathFolderFd(int folderFd, const std::string& relative, int flags, mode_t mode) {
  bool created = false;
  const int fd = KeepRegularFile(OpenNoting(folderFd, relative, flags, mode, &created), flags);
  if (fd >= 0 && created && IsGroupWritable(folderFd)) ShareWithGroup(fd);
  return fd;
}

std::string Reason(int error, const std::string& folder) {
  if (error == ELOOP) return "it is a symbolic link or lies behind one, which is never followed";
  if (error == EXDEV) return "it is not inside the state folder " + folder;
  if (error == ENOSYS) return "this kernel cannot open a file beneath a folder (openat2)";
  if (error == kNotRegularFile) {
    return "it is not a regular file (a FIFO, a device, a socket or a folder), which is never "
           "opened";
  }
  return std::strerror(error);
}

int Refuse(int error, const std::string& folder, std::string* reason) {
  *reason = Reason(error, folder);
  errno = error;
  return -1;
}

}  // namespace

int OpenBeneath(const std::string& folder, const std::string& path, int flags, mode_t mode,
                std::string* error) {
  std::string relative;
  if (!PathBelow(folder, path, &relative)) return Refuse(EXDEV, folder, error);
  const int folderFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return Refuse(errno, folder, error);
  const int fd = OpenBeneathFolderFd(folderFd, relative, flags, mode);
  const int openError = errno;
  close(folderFd);
  if (fd < 0) return Refuse(openError, folder, error);
  return fd;
}

void SetStateFolder(const std::string& folder, const std::string& home) {
  stateFolder = folder;
  libraryHome = home;
}

bool StateFolderIsGroupWritable() {
  struct stat info {};
  return stat(stateFolder.c_str(), &info) == 0 && (info.st_mode & S_IWGRP) != 0;
}

int OpenInStateFolder(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  if (IsLibraryFileInHome(path, flags)) {
    errno = ENOENT;
    return -1;
  }
  std::string reason;
  const int fd = OpenBeneath(stateFolder, path, flags, mode, &reason);
  if (fd < 0 && (errno == ELOOP || errno == EXDEV || errno == kNotRegularFile)) {
    const int error = errno;
    if (error != kNotRegularFile) ++refusedOpens;
    ReportRefusedOpen(path, reason);
    errno = error;
  }
  return fd;
}

void ReportRefusedOpen(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "The file '%s' was not opened. Error: %s\n", path.c_str(), reason.c_str());
  std::fflush(stderr);
}

int RefusedStateFolderOpens() { return refusedOpens; }

}  // namespace heraldix
