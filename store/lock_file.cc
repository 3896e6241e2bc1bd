#include "store/lock_file.h"

#include "platform/file_lock.h"

int LockStore(int mode, const std::string& lockPath, int* lockFd, std::string* failure) {
  std::string error;
  if (*lockFd == -1) {
    *lockFd = OpenLockFile(lockPath, &error);
    if (*lockFd == -1) {
      *failure = "The file '" + lockPath + "' was not opened. Error: " + error;
      return -1;
    }
  }
  UnlockFirstByte(*lockFd);
  if (mode != 1) {
    int result = CloseLockFile(*lockFd);
    *lockFd = -1;
    return result;
  }
  if (!WaitLockFirstByte(*lockFd, kLockBudgetSeconds, &error)) {
    *failure = "The file '" + lockPath + "' could not be locked. " + error;
    return -1;
  }
  return 0;
}
