/*
 * Thin wrappers over POSIX calls that turn failures into plain results: default facts, false,
 * nullptr or the unchanged path. They share no state.
 */
#include "platform/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace heraldix {

FileFacts LookAtFile(const std::string& path) {
  FileFacts facts;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    // Other failures, such as a folder that may not be searched, leave both exists and missing
    // false, so "not there" differs from "cannot tell".
    facts.missing = errno == ENOENT;
    return facts;
  }
  facts.exists = true;
  facts.isRegular = S_ISREG(info.st_mode);
  facts.isDirectory = S_ISDIR(info.st_mode);
  facts.size = static_cast<long long>(info.st_size);
  facts.permissions = static_cast<int>(info.st_mode & 0777);
  facts.ownedByThisRun = info.st_uid == geteuid();
  return facts;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  // With a null buffer getcwd allocates one of the needed size, which must be freed here.
  char* current = getcwd(nullptr, 0);
  if (current == nullptr) return path;
  std::string absolute = std::string(current) + "/" + path;
  std::free(current);
  return absolute;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool SetDescriptorPermissions(int fd, int permissions) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  // Only group bits already set are added: 0600 on a file with mode 0660 gives 0660, on one with
  // 0640 gives 0640.
  const mode_t group = info.st_mode & (S_IRGRP | S_IWGRP);
  return fchmod(fd, static_cast<mode_t>(permissions) | group) == 0;
}

std::FILE* OpenFileForReading(const std::string& path) {
  if (path.find('\0') != std::string::npos) return nullptr;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return nullptr;
  // Linux opens a directory for reading and only the first read fails.
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

}  // namespace heraldix
