#include "store/change_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/file_lock.h"
#include "platform/open_beneath.h"

namespace heraldix {

namespace {

// How often the file is read again without word from inotify.
constexpr double kLookAgainSeconds = 1.0;

// Takes one of the `mostWaiters` waiter bytes of `fd`, trying them from a
// random one on; false when every one is taken.
bool TakeWaiterByte(int fd, int mostWaiters) {
  if (mostWaiters <= 0) return false;
  std::random_device seed;
  const int first = static_cast<int>(seed() % static_cast<unsigned>(mostWaiters));
  std::string error;
  for (int i = 0; i < mostWaiters; ++i) {
    const off_t byte = kWaiterBytesOffset + (first + i) % mostWaiters;
    if (TryLockByte(fd, byte, ByteLock::kExclusive, &error)) return true;
  }
  return false;
}

// The file's watch; -1 when inotify is not there, and the file is only read
// again once a second.
class FileWatch {
 public:
  explicit FileWatch(const std::string& path) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ == -1) return;
    if (inotify_add_watch(fd_, path.c_str(),
                          IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF) == -1) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FileWatch() {
    if (fd_ != -1) close(fd_);
  }
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  /// Waits until the file is touched or `seconds` pass; true when touched.
  bool Wait(double seconds) {
    if (seconds <= 0) return false;
    if (fd_ == -1) {
      usleep(static_cast<useconds_t>(std::min(seconds, kLookAgainSeconds) * 1e6));
      return false;
    }
    pollfd watched{fd_, POLLIN, 0};
    const int ms = static_cast<int>(std::min(seconds, kLookAgainSeconds) * 1000) + 1;
    if (poll(&watched, 1, ms) <= 0) return false;
    char events[4096];
    while (read(fd_, events, sizeof events) > 0) {
    }
    return true;
  }

 private:
  int fd_ = -1;
};

// Whether the file behind `fd` is gone from the folder (removed or renamed):
// its counters then say nothing any more.
bool Replaced(int fd, const std::string& path) {
  struct stat open {};
  struct stat named {};
  if (fstat(fd, &open) != 0 || lstat(path.c_str(), &named) != 0) return true;
  return open.st_ino != named.st_ino || open.st_dev != named.st_dev;
}

// After the first change: waits on while changes keep coming, at most
// kMostSettleSeconds, never past `deadline`.
void LetChangesSettle(FileWatch& watch, double deadline) {
  const double most = std::min(deadline, MonotonicSeconds() + kMostSettleSeconds);
  while (true) {
    const double left = std::min(kChangeSettleSeconds, most - MonotonicSeconds());
    if (left <= 0 || !watch.Wait(left)) return;
  }
}

}  // namespace

WaitOutcome WaitForChange(const std::string& stateDir, const std::string& listKey,
                          const ChangeStamp& stamp, double deadline, int mostWaiters) {
  const std::string path = stateDir + "/" + kChangesFileName;
  std::string error;
  const int fd = OpenBeneath(stateDir, path, O_RDWR | O_CREAT, 0600, &error);
  if (fd == -1) {
    std::fprintf(stderr, "Heraldix: the change signal '%s' cannot be watched: %s\n", path.c_str(),
                 error.c_str());
    std::fflush(stderr);
    return WaitOutcome::kChanged;
  }
  WaitOutcome outcome = WaitOutcome::kNoRoom;
  if (TakeWaiterByte(fd, mostWaiters)) {
    // Watched before the first read: a change between the two is not missed.
    FileWatch watch(path);
    const unsigned slot = UserSlot(listKey);
    outcome = WaitOutcome::kUnchanged;
    while (MonotonicSeconds() < deadline) {
      if (ReadStamp(fd, slot) != stamp || Replaced(fd, path)) {
        LetChangesSettle(watch, deadline);
        outcome = WaitOutcome::kChanged;
        break;
      }
      watch.Wait(deadline - MonotonicSeconds());
    }
  }
  close(fd);  // gives the waiter byte back
  return outcome;
}

}  // namespace heraldix
