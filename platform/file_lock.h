#ifndef HERALDIX_PLATFORM_FILE_LOCK_H_
#define HERALDIX_PLATFORM_FILE_LOCK_H_

// The byte lock that makes runs of the program exclusive: an fcntl record
// lock on byte 0 of the lock file. It ends when the process ends.

#include <string>

namespace heraldix {

/// Opens (creating, mode 0600, with the group's read and write in a group
/// writable folder) the lock file at `path` for reading and appending, beneath
/// its folder (OpenBeneath): a symbolic link there is refused, never followed. Returns the
/// descriptor, or -1 with the system's error text in `*error`.
int OpenLockFile(const std::string& path, std::string* error);

/// Closes the lock file `fd` (which ends its lock); returns close's result.
int CloseLockFile(int fd);

/// Asks once, without waiting, for the exclusive lock on byte 0 of `fd`.
/// Returns true when taken; otherwise false with the system's text in `*error`.
bool TryLockFirstByte(int fd, std::string* error);

/// Waits up to `budgetSeconds` for the exclusive lock on byte 0 of `fd`,
/// taking it within moments of its release. The deadline is kept on the
/// monotonic clock and looked at on every wake-up, whatever signal comes or
/// does not come. The last attempt, when the budget is spent, is a plain
/// non-blocking one, so a failure carries its text.
/// Returns true when taken; otherwise false with the system's text in `*error`.
bool WaitLockFirstByte(int fd, int budgetSeconds, std::string* error);

/// Releases the lock on byte 0 of `fd`; failures are ignored.
void UnlockFirstByte(int fd);

// Byte 1 of the lock file carries the intent to write: a run that stores an
// event holds a shared lock on it from before it waits for byte 0 until it
// closes the lock file, and a page view waits until nobody holds it before
// it competes for byte 0. So page views, which may take long, yield to the
// events that arrive with them instead of starving them.

/// Takes a shared lock on byte 1 of `fd`, waiting at most moments (a page
/// view holds it exclusively only to look). Returns whether it was taken.
bool HoldIntentByte(int fd);

/// Waits, at most `budgetSeconds`, until no process holds byte 1 of `fd`.
/// Returns false when the budget ran out first.
bool WaitUntilNoIntent(int fd, double budgetSeconds);

/// Whether another process holds byte 1 of `fd` (a run that stores an event
/// is waiting or working).
bool IntentHeld(int fd);

}  // namespace heraldix

#endif  // HERALDIX_PLATFORM_FILE_LOCK_H_
