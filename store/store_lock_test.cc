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
      {"event waiting: a view gives way at once", 1, F_RDLCK, LockRole::kView,
       LockOutcome::kGaveWay, false},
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

// A view already waiting for the store gives way as soon as an event comes,
// long before the holder lets go; an event waits for the holder and no more.
TEST(StoreLock, AWaitingViewGivesWayTheMomentAnEventComes) {
  const std::string path = TemporaryLockPath();
  OtherRun holder(path, 0, F_WRLCK, std::chrono::milliseconds(0), std::chrono::milliseconds(800));
  OtherRun event(path, 1, F_RDLCK, std::chrono::milliseconds(300), kLong);
  StoreLock view(path);
  auto started = Clock::now();
  EXPECT_EQ(view.Take(LockRole::kView, 10.0), LockOutcome::kGaveWay);
  EXPECT_TRUE(event.Taken());
  EXPECT_GE(SecondsSince(started), 0.25);
  EXPECT_LT(SecondsSince(started), 0.75) << "before the holder lets go";

  StoreLock add(path);
  EXPECT_EQ(add.Take(LockRole::kEvent, 10.0), LockOutcome::kTaken);
  EXPECT_LT(SecondsSince(started), 2.0) << "within moments of the holder's end";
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
    _exit(view.Take(LockRole::kView, 0.5) == LockOutcome::kGaveWay ? 0 : 1);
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
