#include "store/lock_file.h"

#include <chrono>

#include "platform/file_lock.h"

namespace heraldix {

int LockStore(int mode, const std::string& lockPath, int* lockFd, std::string* failure,
              bool yields) {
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
  int budget = kLockBudgetSeconds;
  if (yields) {
    // Yields for at most half the budget, then competes as any run does.
    const auto started = std::chrono::steady_clock::now();
    WaitUntilNoIntent(*lockFd, kLockBudgetSeconds / 2.0);
    budget -= static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::steady_clock::now() - started)
                                   .count());
  } else {
    HoldIntentByte(*lockFd);
  }
  if (!WaitLockFirstByte(*lockFd, budget, &error)) {
    *failure = "The file '" + lockPath + "' could not be locked. " + error;
    return -1;
  }
  return 0;
}

}  // namespace heraldix
