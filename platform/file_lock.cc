#include "platform/file_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/open_beneath.h"

namespace heraldix {

namespace {

struct flock ByteRegion(off_t byte, short type) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = byte;
  region.l_len = 1;
  return region;
}

short LockType(ByteLock kind) { return kind == ByteLock::kShared ? F_RDLCK : F_WRLCK; }

void WakeUp(int) {}

// How often a blocked wait is woken to look at its deadline and its caller.
constexpr double kWakeUpSeconds = 0.1;

// While in scope, SIGALRM interrupts a blocking fcntl (no SA_RESTART) every
// kWakeUpSeconds, with SIGALRM unblocked for the wait; the previous
// disposition, timer and signal mask come back at the end. A repeating timer
// cannot be lost: a tick that comes before the blocking call is followed by
// the next one.
class WakeUpTimer {
 public:
  WakeUpTimer() {
    struct sigaction action {};
    action.sa_handler = WakeUp;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGALRM, &action, &previousAction_);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarm, &previousMask_);
    itimerval timer{};
    timer.it_value.tv_usec = static_cast<suseconds_t>(kWakeUpSeconds * 1e6);
    timer.it_interval = timer.it_value;
    setitimer(ITIMER_REAL, &timer, &previousTimer_);
  }
  ~WakeUpTimer() {
    setitimer(ITIMER_REAL, &previousTimer_, nullptr);
    sigaction(SIGALRM, &previousAction_, nullptr);
    sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
  }
  WakeUpTimer(const WakeUpTimer&) = delete;
  WakeUpTimer& operator=(const WakeUpTimer&) = delete;

 private:
  struct sigaction previousAction_ {};
  itimerval previousTimer_{};
  sigset_t previousMask_{};
};

}  // namespace

int OpenLockFile(const std::string& path, std::string* error) {
  return OpenBeneath(path.substr(0, path.rfind('/') + 1), path, O_RDWR | O_APPEND | O_CREAT, 0600,
                     error);
}

int CloseLockFile(int fd) { return close(fd); }

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool TryLockByte(int fd, off_t byte, ByteLock kind, std::string* error) {
  struct flock region = ByteRegion(byte, LockType(kind));
  if (fcntl(fd, F_SETLK, &region) == 0) return true;
  *error = std::strerror(errno);
  return false;
}

ByteWait WaitLockByte(int fd, off_t byte, ByteLock kind, double deadline,
                      const std::function<bool()>& keepWaiting, std::string* error) {
  if (!keepWaiting()) return ByteWait::kAbandoned;
  if (TryLockByte(fd, byte, kind, error)) return ByteWait::kTaken;
  {
    WakeUpTimer timer;
    struct flock region = ByteRegion(byte, LockType(kind));
    while (MonotonicSeconds() < deadline) {
      if (!keepWaiting()) return ByteWait::kAbandoned;
      if (fcntl(fd, F_SETLKW, &region) == 0) return ByteWait::kTaken;
      if (errno == EDEADLK) {
        // The kernel saw a cycle among waiting processes; it clears when the
        // holder ends, so wait on instead of failing.
        usleep(10000);
      } else if (errno != EINTR) {
        *error = std::strerror(errno);
        return ByteWait::kFailed;
      }
    }
  }
  return TryLockByte(fd, byte, kind, error) ? ByteWait::kTaken : ByteWait::kDeadline;
}

void UnlockByte(int fd, off_t byte) {
  struct flock region = ByteRegion(byte, F_UNLCK);
  fcntl(fd, F_SETLK, &region);
}

std::optional<ByteLock> LockHeldByOthers(int fd, off_t byte) {
  struct flock region = ByteRegion(byte, F_WRLCK);
  if (fcntl(fd, F_GETLK, &region) != 0 || region.l_type == F_UNLCK) return std::nullopt;
  return region.l_type == F_RDLCK ? ByteLock::kShared : ByteLock::kExclusive;
}

}  // namespace heraldix
