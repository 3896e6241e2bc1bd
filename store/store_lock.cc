#include "store/store_lock.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/file_lock.h"

namespace heraldix {

namespace {

constexpr off_t kStoreByte = 0;
constexpr off_t kIntentByte = 1;
constexpr off_t kTurnByte = 2;

// While a view gives way, how often it looks whether the events are through.
constexpr useconds_t kGiveWayPauseMicros = 20000;
// How long a view in its turn lets a waiting event take the store first.
constexpr useconds_t kLetThroughMicros = 50000;

bool Always() { return true; }

}  // namespace

StoreLock::StoreLock(std::string lockPath) : lockPath_(std::move(lockPath)) {}

StoreLock::~StoreLock() { Release(); }

LockOutcome StoreLock::Take(LockRole role, double budgetSeconds) {
  Release();
  failure_.clear();
  std::string error;
  fd_ = OpenLockFile(lockPath_, &error);
  if (fd_ == -1) {
    failure_ = "The file '" + lockPath_ + "' was not opened. Error: " + error;
    return LockOutcome::kNotOpened;
  }
  const double deadline = MonotonicSeconds() + budgetSeconds;
  LockOutcome outcome = role == LockRole::kEvent  ? TakeForEvent(deadline)
                        : role == LockRole::kView ? TakeForView(deadline)
                                                  : TakeFirstByte(deadline);
  held_ = outcome == LockOutcome::kTaken;
  if (!held_) {
    CloseLockFile(fd_);
    fd_ = -1;
  }
  return outcome;
}

void StoreLock::Release() {
  if (fd_ == -1) return;
  // The store first: an event waiting for it wakes before the next view's turn.
  UnlockByte(fd_, kStoreByte);
  CloseLockFile(fd_);  // ends the intent and the turn too
  fd_ = -1;
  held_ = false;
}

LockOutcome StoreLock::Fail(LockOutcome outcome, const std::string& error) {
  failure_ = "The file '" + lockPath_ + "' could not be locked. " + error;
  return outcome;
}

LockOutcome StoreLock::TakeFirstByte(double deadline) {
  std::string error;
  switch (WaitLockByte(fd_, kStoreByte, ByteLock::kExclusive, deadline, Always, &error)) {
    case ByteWait::kTaken:
      return LockOutcome::kTaken;
    case ByteWait::kDeadline:
    case ByteWait::kAbandoned:
    case ByteWait::kFailed:
      break;
  }
  return Fail(LockOutcome::kTimedOut, error);
}

LockOutcome StoreLock::TakeForEvent(double deadline) {
  // The intent is declared before the event competes for byte 0, or not at all.
  std::string error;
  if (WaitLockByte(fd_, kIntentByte, ByteLock::kShared, deadline, Always, &error) !=
      ByteWait::kTaken) {
    return Fail(LockOutcome::kTimedOut, error);
  }
  return TakeFirstByte(deadline);
}

bool StoreLock::EventWaiting() const {
  return LockHeldByOthers(fd_, kIntentByte) == ByteLock::kShared;
}

LockOutcome StoreLock::TakeForView(double deadline) {
  const double patience = std::min(deadline, MonotonicSeconds() + kViewPatienceSeconds);
  std::string error;
  do {
    const ByteWait wait = WaitLockByte(
        fd_, kStoreByte, ByteLock::kExclusive, patience, [this] { return !EventWaiting(); }, &error);
    if (wait == ByteWait::kFailed) return Fail(LockOutcome::kTimedOut, error);
    if (wait == ByteWait::kTaken) {
      // An event that came while the view was being woken must not wait for it.
      if (!EventWaiting()) return LockOutcome::kTaken;
      UnlockByte(fd_, kStoreByte);
    }
    if (wait != ByteWait::kDeadline) usleep(kGiveWayPauseMicros);
  } while (MonotonicSeconds() < patience);
  // A view with no more time than its patience only ever gives way.
  if (deadline <= patience) return Fail(LockOutcome::kTimedOut, "Resource temporarily unavailable");
  return TakeTurn(deadline);
}

LockOutcome StoreLock::TakeTurn(double deadline) {
  std::string error;
  // One view at a time takes its turn; the others go on giving way.
  if (WaitLockByte(fd_, kTurnByte, ByteLock::kExclusive, deadline, Always, &error) !=
      ByteWait::kTaken) {
    return Fail(LockOutcome::kTimedOut, error);
  }
  bool letThrough = false;
  while (true) {
    const LockOutcome outcome = TakeFirstByte(deadline);
    if (outcome != LockOutcome::kTaken || letThrough || !EventWaiting()) return outcome;
    // The events waiting now go first, once: the store goes to the one that
    // waits for it, then comes back to this view.
    UnlockByte(fd_, kStoreByte);
    letThrough = true;
    usleep(kLetThroughMicros);
  }
}

}  // namespace heraldix
