#include "store/store_lock.h"

#include <utility>

#include "platform/file_lock.h"

namespace heraldix {

namespace {

constexpr off_t kStoreByte = 0;
constexpr off_t kIntentByte = 1;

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
  UnlockByte(fd_, kStoreByte);
  CloseLockFile(fd_);  // ends the intent too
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
  std::string error;
  const ByteWait wait = WaitLockByte(
      fd_, kStoreByte, ByteLock::kExclusive, deadline, [this] { return !EventWaiting(); }, &error);
  if (wait == ByteWait::kAbandoned) return LockOutcome::kGaveWay;
  if (wait != ByteWait::kTaken) return Fail(LockOutcome::kTimedOut, error);
  // An event that came while the view was being woken must not wait for it.
  if (EventWaiting()) {
    UnlockByte(fd_, kStoreByte);
    return LockOutcome::kGaveWay;
  }
  return LockOutcome::kTaken;
}

}  // namespace heraldix
