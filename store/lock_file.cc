#include "store/lock_file.h"

#include <chrono>

#include "platform/file_lock.h"

namespace heraldix {

namespace {

// A page view takes the lock only while no run that stores an event waits for
// it or holds it: it waits until nobody holds the intent byte, and a view that
// was already waiting when an event came gives the lock back on taking it and
// yields again. It yields for at most half the budget, then keeps the lock it
// takes, as any run does.
bool TakeYielding(int fd, std::string* error) {
  const auto started = std::chrono::steady_clock::now();
  auto elapsed = [started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  const double yieldSeconds = kLockBudgetSeconds / 2.0;
  for (;;) {
    if (elapsed() < yieldSeconds) WaitUntilNoIntent(fd, yieldSeconds - elapsed());
    const int budget = kLockBudgetSeconds - static_cast<int>(elapsed());
    if (!WaitLockFirstByte(fd, budget, error)) return false;
    if (elapsed() >= yieldSeconds || !IntentHeld(fd)) return true;
    UnlockFirstByte(fd);
  }
}

}  // namespace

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
  if (!yields) HoldIntentByte(*lockFd);
  const bool taken = yields ? TakeYielding(*lockFd, &error)
                            : WaitLockFirstByte(*lockFd, kLockBudgetSeconds, &error);
  if (!taken) {
    *failure = "The file '" + lockPath + "' could not be locked. " + error;
    return -1;
  }
  return 0;
}

}  // namespace heraldix
