#include "platform/root_rights.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace heraldix {

namespace {

// Whether an account other than root may change the file `info` describes:
// its owner, a group other than root's, or everybody by the mode (a link's
// mode means nothing, its owner does).
bool OthersMayWrite(const struct stat& info) {
  if (info.st_uid != 0) return true;
  if (S_ISLNK(info.st_mode)) return false;
  return (info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && info.st_gid != 0);
}

// Whether another account may write the folder or any entry in it.
bool OthersMayWriteIn(int folderFd, const struct stat& folder) {
  if (OthersMayWrite(folder)) return true;
  DIR* listing = fdopendir(dup(folderFd));
  if (listing == nullptr) return true;  // not knowing is not safe
  bool writable = false;
  while (dirent* entry = readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info {};
    if (fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && OthersMayWrite(info)) {
      writable = true;
      break;
    }
  }
  closedir(listing);
  return writable;
}

// Becomes the account `uid` for good, with its own groups (or the folder's
// group when the account has no entry). Returns whether root's rights are gone.
bool BecomeAccount(uid_t uid, gid_t folderGroup) {
  const passwd* account = getpwuid(uid);
  const gid_t gid = account != nullptr ? account->pw_gid : folderGroup;
  const bool groupsSet =
      account != nullptr ? initgroups(account->pw_name, gid) == 0 : setgroups(0, nullptr) == 0;
  if (!groupsSet || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) return false;
  return setuid(0) != 0 && geteuid() == uid;
}

std::string Refusal(const std::string& folder, const std::string& reason) {
  return "Heraldix does not run as root here: " + reason + ". Run it as an account of the " +
         "folder's group (runuser -u ACCOUNT -- heraldix ...), or give the folder an owner " +
         "of its own (chown ACCOUNT '" + folder + "'), whose rights a run as root then takes.\n";
}

}  // namespace

bool LeaveRootRights(const std::string& folder, std::string* refusal) {
  if (geteuid() != 0) return true;
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info {};
  if (folderFd < 0 || fstat(folderFd, &info) != 0) {
    if (folderFd >= 0) close(folderFd);
    return true;  // the lock file's open reports a folder that cannot be reached
  }
  const bool shared = OthersMayWriteIn(folderFd, info);
  close(folderFd);
  if (!shared) return true;
  if (info.st_uid == 0) {
    *refusal = Refusal(folder, "the state folder '" + folder + "' belongs to root, but other " +
                                   "accounts may write it or a file in it");
    return false;
  }
  if (BecomeAccount(info.st_uid, info.st_gid)) return true;
  *refusal = Refusal(folder, "root's rights could not be given up for the owner of '" + folder +
                                 "': " + std::strerror(errno));
  return false;
}

}  // namespace heraldix
