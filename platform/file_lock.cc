#include "platform/file_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct flock FirstByte(short type) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 1;
  return region;
}

void IgnoreAlarm(int) {}

// Arms a one-shot SIGALRM that interrupts a blocking fcntl (no SA_RESTART),
// and restores the previous disposition and timer when it goes out of scope.
class AlarmGuard {
 public:
  explicit AlarmGuard(int seconds) {
    struct sigaction action {};
    action.sa_handler = IgnoreAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGALRM, &action, &previous_);
    itimerval timer{};
    timer.it_value.tv_sec = seconds;
    setitimer(ITIMER_REAL, &timer, &previousTimer_);
  }
  ~AlarmGuard() {
    setitimer(ITIMER_REAL, &previousTimer_, nullptr);
    sigaction(SIGALRM, &previous_, nullptr);
  }
  AlarmGuard(const AlarmGuard&) = delete;
  AlarmGuard& operator=(const AlarmGuard&) = delete;

 private:
  struct sigaction previous_ {};
  itimerval previousTimer_{};
};

}  // namespace

int OpenLockFile(const std::string& path, std::string* error) {
  int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT, 0600);
  if (fd < 0) *error = std::strerror(errno);
  return fd;
}

bool TryLockFirstByte(int fd, std::string* error) {
  struct flock region = FirstByte(F_WRLCK);
  if (fcntl(fd, F_SETLK, &region) == 0) return true;
  *error = std::strerror(errno);
  return false;
}

// Blocks until the lock is taken (true) or the alarm of `budgetSeconds` ends
// the wait (false).
static bool BlockForLock(int fd, int budgetSeconds) {
  AlarmGuard alarm(budgetSeconds);
  struct flock region = FirstByte(F_WRLCK);
  while (fcntl(fd, F_SETLKW, &region) != 0) {
    if (errno != EINTR) return false;
    itimerval left{};
    getitimer(ITIMER_REAL, &left);
    if (left.it_value.tv_sec == 0 && left.it_value.tv_usec == 0) return false;
    // Another signal interrupted the wait: go on while the budget lasts.
  }
  return true;
}

bool WaitLockFirstByte(int fd, int budgetSeconds, std::string* error) {
  if (TryLockFirstByte(fd, error)) return true;
  if (BlockForLock(fd, budgetSeconds)) return true;
  return TryLockFirstByte(fd, error);
}

void UnlockFirstByte(int fd) {
  struct flock region = FirstByte(F_UNLCK);
  fcntl(fd, F_SETLK, &region);
}
