#ifndef HERALDIX_STORE_LOCK_FILE_H_
#define HERALDIX_STORE_LOCK_FILE_H_

#include <string>

namespace heraldix {

/// How long a run waits for another run to give the lock back.
constexpr int kLockBudgetSeconds = 60;

/// With `mode` 1 opens `lockPath` (when `*lockFd` is -1, creating it) and takes
/// the exclusive lock on its first byte, waiting up to kLockBudgetSeconds;
/// returns 0. With any other mode releases the lock, closes the file and
/// returns the result of the close. When the file cannot be opened (a symbolic
/// link is refused) or the lock cannot be taken, returns -1 with the message
/// for the run's end in `*failure`.
/// A run that `yields` (a page view) first waits, within the same budget,
/// until no run that stores events is waiting for the lock or holding it;
/// every other run declares that intent while it waits and works.
int LockStore(int mode, const std::string& lockPath, int* lockFd, std::string* failure,
              bool yields = false);

}  // namespace heraldix

#endif  // HERALDIX_STORE_LOCK_FILE_H_
