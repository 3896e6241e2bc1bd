#ifndef HERALDIX_TESTS_BLACKBOX_LOCK_HOLDER_H_
#define HERALDIX_TESTS_BLACKBOX_LOCK_HOLDER_H_

// Holds a byte of an installation's lock file from the test process: by
// default the store's lock (an exclusive fcntl lock on byte 0).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace heraldix {

class LockHolder {
 public:
  explicit LockHolder(const std::string& lockPath, off_t byte = 0, short type = F_WRLCK) {
    fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
    struct flock region = Region(byte, type);
    EXPECT_EQ(fcntl(fd_, F_SETLK, &region), 0);
  }
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Gives back this holder's lock on byte 0 and keeps the file open (closing
  // it would also drop the locks this process holds through other holders).
  void UnlockFirstByte() {
    struct flock region = Region(0, F_UNLCK);
    EXPECT_EQ(fcntl(fd_, F_SETLK, &region), 0);
  }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // The process that holds byte `byte` in a way that keeps an exclusive lock
  // out; 0 when none does. (Asked through this descriptor: closing any other
  // of this process's descriptors of the file would drop the lock held here.)
  pid_t HolderOf(off_t byte) const {
    struct flock region = Region(byte, F_WRLCK);
    if (fcntl(fd_, F_GETLK, &region) != 0 || region.l_type == F_UNLCK) return 0;
    return region.l_pid;
  }

 private:
  static struct flock Region(off_t byte, short type) {
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = byte;
    region.l_len = 1;
    return region;
  }
  int fd_ = -1;
};

}  // namespace heraldix

#endif  // HERALDIX_TESTS_BLACKBOX_LOCK_HOLDER_H_
