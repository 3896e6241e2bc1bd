#ifndef HERALDIX_PLATFORM_FILE_SYSTEM_H_
#define HERALDIX_PLATFORM_FILE_SYSTEM_H_

// The few file services the store and the template loader need besides
// reading and writing through the standard streams.

#include <cstdio>
#include <string>

namespace heraldix {

/// What a look at a path found.
struct FileFacts {
  bool exists = false;     // false when nothing is there (or it cannot be looked at)
  bool missing = false;    // true only when the path names nothing (ENOENT)
  bool isRegular = false;  // a regular file
  bool isDirectory = false;
  long long size = 0;
  int permissions = 0;          // the permission bits (07777 masked to 0777)
  bool ownedByThisRun = false;  // its owner is the account the run works as
};

/// Looks at `path`, following a symbolic link as opening it would.
FileFacts LookAtFile(const std::string& path);

/// `path` as an absolute path: unchanged when it begins with "/", else
/// behind the current directory (the path alone when that cannot be read).
std::string AbsolutePath(const std::string& path);

/// Removes the file `path`. Returns true when it is gone by this call.
bool RemoveFile(const std::string& path);

/// Sets the permission bits of the open file `fd` to `permissions`, keeping
/// the group's read and write where it has them. Returns true on success.
bool SetDescriptorPermissions(int fd, int permissions);

/// Opens `path` for reading. Returns nullptr when it cannot be opened, when
/// it is a directory, or when `path` holds a NUL (it would name another file).
std::FILE* OpenFileForReading(const std::string& path);

}  // namespace heraldix

#endif  // HERALDIX_PLATFORM_FILE_SYSTEM_H_
