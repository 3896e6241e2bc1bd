#ifndef HERALDIX_PLATFORM_FILE_LOCK_H_
#define HERALDIX_PLATFORM_FILE_LOCK_H_

// Byte locks on an open file: fcntl record locks, shared or exclusive, on one
// byte each. They belong to the process and end when it ends (or when it
// closes any descriptor of the file). What the bytes mean is up to the caller.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace heraldix {

/// Opens (creating, mode 0600, with the group's read and write in a group
/// writable folder) the lock file at `path` for reading and appending, beneath
/// its folder (OpenBeneath): a symbolic link there is refused, never followed. Returns the
/// descriptor, or -1 with the system's error text in `*error`.
int OpenLockFile(const std::string& path, std::string* error);

/// Closes the lock file `fd` (which ends its locks); returns close's result.
int CloseLockFile(int fd);

enum class ByteLock { kShared, kExclusive };

/// Seconds on the monotonic clock, the clock of every deadline below.
double MonotonicSeconds();

/// Asks once, without waiting, for a lock on byte `byte` of `fd`. Returns
/// true when taken; otherwise false with the system's text in `*error`.
bool TryLockByte(int fd, off_t byte, ByteLock kind, std::string* error);

enum class ByteWait { kTaken, kDeadline, kAbandoned, kFailed };

/// Waits for a lock on byte `byte` of `fd`, taking it within moments of its
/// release, until the monotonic `deadline`. `keepWaiting` is asked before
/// the wait and at least every 100 ms during it; when it answers false the
/// wait ends with kAbandoned. The deadline is looked at on every wake-up,
/// whatever signal comes or does not come. At the deadline a last
/// non-blocking attempt is made, so kDeadline carries its text in `*error`;
/// kFailed is any other failure of the system, with its text.
ByteWait WaitLockByte(int fd, off_t byte, ByteLock kind, double deadline,
                      const std::function<bool()>& keepWaiting, std::string* error);

/// Releases this process's lock on byte `byte` of `fd`; failures are ignored.
void UnlockByte(int fd, off_t byte);

/// The lock another process holds on byte `byte` of `fd` that keeps an
/// exclusive lock out; nullopt when there is none.
std::optional<ByteLock> LockHeldByOthers(int fd, off_t byte);

}  // namespace heraldix

#endif  // HERALDIX_PLATFORM_FILE_LOCK_H_
