// The lock policy between runs, with budgets of about a second. Locks held by
// "another run" are held by a forked child: fcntl locks of one process never
// exclude each other.
#include "store/store_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace heraldix {

namespace {

using Clock = std::chrono::steady_clock;

std::string TemporaryLockPath() {
  char pattern[] = "/tmp/heraldix-lock-XXXXXX";
  const int fd = mkstemp(pattern);
  close(fd);
  return pattern;
}

// Another process that holds byte `byte` of the lock file (`type`: F_RDLCK or
// F_WRLCK), from `holdAfter` until `releaseAfter` from now, then ends.
class OtherRun {
 public:
  OtherRun(const std::string& path, off_t byte, short type, std::chrono::milliseconds holdAfter,
           std::chrono::milliseconds releaseAfter) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      std::this_thread::sleep_for(holdAfter);
      const int fd = open(path.c_str(), O_RDWR);
      struct flock region {};
      region.l_type = type;
      region.l_whence = SEEK_SET;
      region.l_start = byte;
      region.l_len = 1;
      const char taken = fcntl(fd, F_SETLK, &region) == 0 ? 'y' : 'n';
      if (write(ready[1], &taken, 1) != 1) _exit(2);
      std::this_thread::sleep_for(releaseAfter - holdAfter);
      _exit(0);
    }
    close(ready[1]);
    ready_ = ready[0];
    if (holdAfter.count() == 0) {
      EXPECT_TRUE(Taken()) << "the other run holds its byte";
    }
  }
  ~OtherRun() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(ready_);
  }
  bool Taken() {
    char taken = 'n';
    return read(ready_, &taken, 1) == 1 && taken == 'y';
  }

 private:
  pid_t pid_ = -1;
  int ready_ = -1;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr std::chrono::milliseconds kLong{5000};

// Who holds what, and how each role fares with a one-second budget. A role
// that must wait is held to its deadline (>= 1 s, and well before the other
// run lets go); one that must not wait is not.
TEST(StoreLock, EachRoleWaitsGivesWayOrTakesAsTheProtocolSays) {
  static const struct {
    const char* name;
    off_t byte;
    short type;
    LockRole role;
    LockOutcome outcome;
    bool waitsTheBudget;
  } cases[] = {
      {"store held: an event times out", 0, F_WRLCK, LockRole::kEvent, LockOutcome::kTimedOut,
       true},
      {"store held: maintenance times out", 0, F_WRLCK, LockRole::kMaintenance,
       LockOutcome::kTimedOut, true},
      {"store held: a view times out", 0, F_WRLCK, LockRole::kView, LockOutcome::kTimedOut, true},
      {"event waiting: another event takes it", 1, F_RDLCK, LockRole::kEvent, LockOutcome::kTaken,
       false},
      {"event waiting: maintenance takes it", 1, F_RDLCK, LockRole::kMaintenance,
       LockOutcome::kTaken, false},
      {"an old view's exclusive look: a view takes it", 1, F_WRLCK, LockRole::kView,
       LockOutcome::kTaken, false},
  };
  for (const auto& c : cases) {
    const std::string path = TemporaryLockPath();
    OtherRun other(path, c.byte, c.type, std::chrono::milliseconds(0), kLong);
    StoreLock lock(path);
    const auto started = Clock::now();
    EXPECT_EQ(lock.Take(c.role, 1.0), c.outcome) << c.name;
    const double waited = SecondsSince(started);
    if (c.waitsTheBudget) {
      EXPECT_GE(waited, 1.0) << c.name;
      EXPECT_LT(waited, 3.0) << c.name;
      EXPECT_EQ(lock.failure(),
                "The file '" + path + "' could not be locked. Resource temporarily unavailable")
          << c.name;
    } else {
      EXPECT_LT(waited, 0.5) << c.name;
    }
    EXPECT_EQ(lock.held(), c.outcome == LockOutcome::kTaken) << c.name;
    lock.Release();
    unlink(path.c_str());
  }
}

// A view gives way to events for about a second (kViewPatienceSeconds), also
// after the holder let go, then takes its turn although events keep waiting.
TEST(StoreLock, AViewGivesWayForAboutASecondThenTakesItsTurn) {
  const std::string path = TemporaryLockPath();
  OtherRun holder(path, 0, F_WRLCK, std::chrono::milliseconds(0), std::chrono::milliseconds(300));
  OtherRun events(path, 1, F_RDLCK, std::chrono::milliseconds(0), kLong);
  StoreLock view(path);
  const auto started = Clock::now();
  EXPECT_EQ(view.Take(LockRole::kView, 10.0), LockOutcome::kTaken);
  EXPECT_GE(SecondsSince(started), kViewPatienceSeconds) << "gave way its patience first";
  EXPECT_LT(SecondsSince(started), kViewPatienceSeconds + 2.0) << "then took its turn";
  unlink(path.c_str());
}

// When does a process of `role` get the store, in seconds since `origin`?
// It starts after `startAfter`, keeps the store `holdFor`, then ends.
class TimedRun {
 public:
  TimedRun(const std::string& path, LockRole role, Clock::time_point origin,
           std::chrono::milliseconds startAfter, std::chrono::milliseconds holdFor) {
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(pipeEnds[0]);
      std::this_thread::sleep_for(startAfter);
      StoreLock lock(path);
      const bool taken = lock.Take(role, 20.0) == LockOutcome::kTaken;
      const double at = taken ? std::chrono::duration<double>(Clock::now() - origin).count() : -1;
      std::this_thread::sleep_for(holdFor);
      if (write(pipeEnds[1], &at, sizeof at) != sizeof at) _exit(2);
      _exit(0);
    }
    close(pipeEnds[1]);
    read_ = pipeEnds[0];
  }
  ~TimedRun() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(read_);
  }
  /// Seconds after the origin when it got the store; -1 when it did not.
  double TakenAt() {
    double at = -1;
    if (read(read_, &at, sizeof at) != sizeof at) return -1;
    return at;
  }

 private:
  pid_t pid_ = -1;
  int read_ = -1;
};

// In a storm (events waiting all along), views take their turns one at a
// time, and an add that comes during one view's turn goes before the next
// view's: it waits for one view, not for every view that has waited longer.
TEST(StoreLock, InAStormAnAddWaitsForOneViewsTurnNotForEveryView) {
  const std::string path = TemporaryLockPath();
  OtherRun storm(path, 1, F_RDLCK, std::chrono::milliseconds(0), std::chrono::seconds(20));
  const auto origin = Clock::now();
  constexpr std::chrono::milliseconds kViewHolds(800);
  TimedRun first(path, LockRole::kView, origin, std::chrono::milliseconds(0), kViewHolds);
  TimedRun second(path, LockRole::kView, origin, std::chrono::milliseconds(100), kViewHolds);
  TimedRun third(path, LockRole::kView, origin, std::chrono::milliseconds(200), kViewHolds);
  // Comes while the first view has its turn; by then every view has given way
  // longer than the add has waited.
  const auto addComes = std::chrono::milliseconds(
      static_cast<int>(kViewPatienceSeconds * 1000) + 300);
  TimedRun add(path, LockRole::kEvent, origin, addComes, std::chrono::milliseconds(100));
  const double views[] = {first.TakenAt(), second.TakenAt(), third.TakenAt()};
  const double addAt = add.TakenAt();
  for (double at : views) EXPECT_GE(at, kViewPatienceSeconds) << "every view gave way first";
  int viewsBefore = 0;
  for (double at : views) viewsBefore += at < addAt ? 1 : 0;
  EXPECT_EQ(viewsBefore, 1) << "the add waited for the view in its turn only; views at "
                            << views[0] << ", " << views[1] << ", " << views[2] << "; add at "
                            << addAt;
  unlink(path.c_str());
}

// An event declares its intent before it waits and keeps it while it works;
// giving the lock back ends both.
TEST(StoreLock, AnEventHoldsItsIntentWhileItWaitsAndWorks) {
  const std::string path = TemporaryLockPath();
  StoreLock add(path);
  ASSERT_EQ(add.Take(LockRole::kEvent, 1.0), LockOutcome::kTaken);
  pid_t child = fork();
  if (child == 0) {
    StoreLock view(path);
    _exit(view.Take(LockRole::kView, 0.5) == LockOutcome::kTimedOut ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a view elsewhere gave way";
  add.Release();
  child = fork();
  if (child == 0) {
    StoreLock view(path);
    _exit(view.Take(LockRole::kView, 0.5) == LockOutcome::kTaken ? 0 : 1);
  }
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "released: a view takes it";
  unlink(path.c_str());
}

TEST(StoreLock, ALockFileThatCannotBeOpenedIsReported) {
  StoreLock lock("/nonexistent/Heraldix.db.lck");
  EXPECT_EQ(lock.Take(LockRole::kEvent, 1.0), LockOutcome::kNotOpened);
  EXPECT_EQ(lock.failure(),
            "The file '/nonexistent/Heraldix.db.lck' was not opened. Error: No such file or "
            "directory");
}

}  // namespace

}  // namespace heraldix
