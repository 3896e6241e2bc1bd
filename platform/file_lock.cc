#include "platform/file_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/open_beneath.h"

namespace heraldix {

namespace {

struct flock FirstByte(short type) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 1;
  return region;
}

struct flock IntentByte(short type) {
  struct flock region = FirstByte(type);
  region.l_start = 1;
  return region;
}

void WakeUp(int) {}

// After the deadline, how often a blocked wait is woken until it sees it.
constexpr long kWakeUpMicroseconds = 100000;

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// While in scope, SIGALRM interrupts a blocking fcntl (no SA_RESTART) once
// `seconds` have passed and every kWakeUpMicroseconds after that, with
// SIGALRM unblocked for the wait; the previous disposition, timer and signal
// mask come back at the end. A repeating timer cannot be lost: a tick that
// comes before the blocking call is followed by the next one.
class WakeUpTimer {
 public:
  explicit WakeUpTimer(double seconds) {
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
    const double first = seconds > 0 ? seconds : 0;
    timer.it_value.tv_sec = static_cast<time_t>(first);
    timer.it_value.tv_usec =
        static_cast<suseconds_t>((first - static_cast<double>(timer.it_value.tv_sec)) * 1e6);
    if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
    timer.it_interval.tv_usec = kWakeUpMicroseconds;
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

// Blocks until the lock is taken (true) or the monotonic `deadline` has
// passed (false). The kernel wakes the wait as soon as the lock is free; the
// timer's ticks and any other signal only make it look at the deadline.
bool BlockForLock(int fd, double deadline, struct flock region = FirstByte(F_WRLCK)) {
  WakeUpTimer timer(deadline - MonotonicSeconds());
  while (MonotonicSeconds() < deadline) {
    if (fcntl(fd, F_SETLKW, &region) == 0) return true;
    if (errno != EINTR) return false;
  }
  return false;
}

}  // namespace

int OpenLockFile(const std::string& path, std::string* error) {
  return OpenBeneath(path.substr(0, path.rfind('/') + 1), path, O_RDWR | O_APPEND | O_CREAT, 0600,
                     error);
}

int CloseLockFile(int fd) { return close(fd); }

bool TryLockFirstByte(int fd, std::string* error) {
  struct flock region = FirstByte(F_WRLCK);
  if (fcntl(fd, F_SETLK, &region) == 0) return true;
  *error = std::strerror(errno);
  return false;
}

bool WaitLockFirstByte(int fd, int budgetSeconds, std::string* error) {
  if (TryLockFirstByte(fd, error)) return true;
  if (BlockForLock(fd, MonotonicSeconds() + budgetSeconds)) return true;
  return TryLockFirstByte(fd, error);
}

void UnlockFirstByte(int fd) {
  struct flock region = FirstByte(F_UNLCK);
  fcntl(fd, F_SETLK, &region);
}

bool HoldIntentByte(int fd) {
  struct flock region = IntentByte(F_RDLCK);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (fcntl(fd, F_SETLK, &region) == 0) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    usleep(1000);
  }
  return false;
}

bool WaitUntilNoIntent(int fd, double budgetSeconds) {
  struct flock region = IntentByte(F_WRLCK);
  if (fcntl(fd, F_SETLK, &region) != 0 &&
      !BlockForLock(fd, MonotonicSeconds() + budgetSeconds, region)) {
    return false;
  }
  region.l_type = F_UNLCK;
  fcntl(fd, F_SETLK, &region);
  return true;
}

bool IntentHeld(int fd) {
  struct flock region = IntentByte(F_WRLCK);
  return fcntl(fd, F_GETLK, &region) == 0 && region.l_type != F_UNLCK;
}

}  // namespace heraldix
