#ifndef HERALDIX_STORE_STORE_LOCK_H_
#define HERALDIX_STORE_STORE_LOCK_H_

// The lock between runs of the program.
//
// Runs exclude each other through byte locks on the lock file beside the store
// (Heraldix.db.lck, created empty on first use, never written, never removed):
//
// - Byte 0 is the store: one run at a time holds it exclusively, from before
//   it opens the store until after it has closed it. So a run sees and
//   changes the store alone, and the page's read-modify-write of a seen list
//   needs no lock of its own.
// - Byte 1 is the intent to store an event. A run that stores events (-add,
//   -addtext) holds it shared from before it waits for byte 0 until it gives
//   the lock back. Only such a shared lock means "an event is waiting"; an
//   exclusive lock there is not an event's and does not.
// - A page view never touches byte 1. It gives way to events for a while
//   (kViewPatienceSeconds): as long as an event waits, before it asks for
//   byte 0, while it waits for it, or at the moment it gets it, in which
//   case it gives byte 0 straight back. Then it takes its turn: it waits for
//   byte 2 exclusively (one view at a time has its turn; the others go on
//   giving way), then for byte 0 as maintenance does, except that the events
//   waiting when it first gets byte 0 go first, once. So in a storm of adds
//   every view is served, one turn after another, and an add waits at most
//   for the run that holds byte 0 when it comes and one view's turn.
// - Maintenance runs (-list, -delall, -delbefore) wait for byte 0 like
//   events but declare no intent. They write their output only after giving
//   the lock back, so a reader that does not read never holds it.
// - The usage text, refusals and -deflate never take the lock.
// - Every wait has a budget, kept on the monotonic clock: a run that has not
//   got the lock when it is spent ends (exit code 3; the page: 503).

#include <string>

namespace heraldix {

/// How long a command-line run waits for the lock.
constexpr double kCommandLockBudgetSeconds = 60;

/// How long a page view gives way to events before it takes its turn.
constexpr double kViewPatienceSeconds = 1.0;

/// What a run does with the store, which decides how it waits for the lock.
enum class LockRole {
  kEvent,        // stores events: declares its intent, never gives way
  kMaintenance,  // lists or deletes: waits its turn
  kView,         // a page view: gives way to events for a while, then takes its turn
};

enum class LockOutcome {
  kTaken,      // the run holds the lock
  kTimedOut,   // the budget was spent first (failure() says why)
  kNotOpened,  // the lock file could not be opened (failure() says why)
};

/// The lock of one run: owns the lock file's descriptor while the lock is
/// taken. Released on destruction at the latest.
class StoreLock {
 public:
  explicit StoreLock(std::string lockPath);
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  /// Takes the lock for `role`, waiting at most `budgetSeconds`.
  LockOutcome Take(LockRole role, double budgetSeconds);

  /// Gives the lock back and closes the lock file; nothing when not taken.
  void Release();

  bool held() const { return held_; }

  /// The message for a run that ends because the lock was not taken:
  /// "The file '<path>' was not opened. Error: ..." or "... could not be
  /// locked. ...". Empty after kTaken.
  const std::string& failure() const { return failure_; }

 private:
  LockOutcome TakeForEvent(double deadline);
  LockOutcome TakeForView(double deadline);
  /// A view's turn, once it has given way long enough.
  LockOutcome TakeTurn(double deadline);
  LockOutcome TakeFirstByte(double deadline);
  /// Whether another run holds the intent byte shared (an event waits).
  bool EventWaiting() const;
  LockOutcome Fail(LockOutcome outcome, const std::string& error);

  std::string lockPath_;
  int fd_ = -1;
  bool held_ = false;
  std::string failure_;
};

}  // namespace heraldix

#endif  // HERALDIX_STORE_STORE_LOCK_H_
