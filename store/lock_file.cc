#include "store/lock_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/file_lock.h"

namespace {

[[noreturn]] void LockFailure(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(3);
}

}  // namespace

int LockStore(int mode, const std::string& lockPath, int* lockFd) {
  std::string error;
  if (*lockFd == -1) {
    *lockFd = OpenLockFile(lockPath, &error);
    if (*lockFd == -1) LockFailure("The file '" + lockPath + "' was not opened. Error: " + error);
  }
  UnlockFirstByte(*lockFd);
  if (mode != 1) {
    int result = close(*lockFd);
    *lockFd = -1;
    return result;
  }
  if (!WaitLockFirstByte(*lockFd, kLockBudgetSeconds, &error)) {
    LockFailure("The file '" + lockPath + "' could not be locked. " + error);
  }
  return 0;
}
