/*
 * Locks one byte of a lock file and opens or closes the Berkeley DB store beside it. Neither half
 * knows of the other: the caller locks before Open and unlocks after Close. A failed lock ends the
 * process, while a store failure comes back as false, so the caller can still unlock.
 */
#include "bench/floor_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

#include "store/store_environment.h"

namespace heraldix {

namespace {

bool LockFirstByte(int fd, short type, int command) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 1;
  while (fcntl(fd, command, &region) != 0) {
    // Only a blocking wait cut short by a signal is tried again.
    if (errno != EINTR || command != F_SETLKW) return false;
  }
  return true;
}

bool PollForLock(int fd) {
  // Each failed attempt sleeps, the last included, so giving up takes about 60 seconds.
  for (int attempt = 0; attempt < 60; ++attempt) {
    if (LockFirstByte(fd, F_WRLCK, F_SETLK)) return true;
    usleep(1000 * 1000);
  }
  return false;
}

}  // namespace

int TakeStoreLock(const std::string& rootDir, LockWait wait) {
  const std::string path = rootDir + "/Heraldix.db.lck";
  int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(3);
  }
  // Record locks belong to the process, so this also drops one it already holds through another
  // descriptor.
  LockFirstByte(fd, F_UNLCK, F_SETLK);
  bool locked = wait == LockWait::kBlock ? LockFirstByte(fd, F_WRLCK, F_SETLKW) : PollForLock(fd);
  if (!locked) {
    std::fprintf(stderr, "%s: not locked: %s\n", path.c_str(), std::strerror(errno));
    std::exit(3);
  }
  return fd;
}

void GiveStoreLock(int fd) {
  LockFirstByte(fd, F_UNLCK, F_SETLK);
  close(fd);
}

FloorStore::FloorStore(std::string rootDir, Kind kind, u_int32_t cacheBytes)
    : rootDir_(std::move(rootDir)), kind_(kind), cacheBytes_(cacheBytes) {}

FloorStore::~FloorStore() {
  // Close empties db_, so a store already closed is not closed again here.
  if (db_ != nullptr) Close();
}

bool FloorStore::Open() {
  try {
    if (kind_ == Kind::kLogged) {
      environment_ = OpenStoreEnvironment(rootDir_, 0);
      db_ = std::make_unique<Db>(environment_.get(), 0);
      // The page size must be set before open and matters only when the file is created.
      db_->set_pagesize(1024);
      db_->open(nullptr, "Heraldix.db", nullptr, DB_BTREE, DB_CREATE | DB_AUTO_COMMIT, 0644);
    } else {
      db_ = std::make_unique<Db>(nullptr, 0);
      db_->set_error_stream(&std::cerr);
      db_->set_pagesize(1024);
      db_->set_cachesize(0, cacheBytes_, 0);
      db_->open(nullptr, (rootDir_ + "/Heraldix.db").c_str(), nullptr, DB_BTREE, DB_CREATE, 0644);
    }
    return true;
  } catch (const DbException& error) {
    std::fprintf(stderr, "%s/Heraldix.db: %s\n", rootDir_.c_str(), error.what());
    return false;
  }
}

bool FloorStore::Close() {
  bool closed = true;
  try {
    // A logged store can skip the flush because its log holds the changes; a plain one must write
    // its cache out.
    if (db_ != nullptr) db_->close(environment_ != nullptr ? DB_NOSYNC : 0);
  } catch (const DbException& error) {
    std::fprintf(stderr, "close: %s\n", error.what());
    closed = false;
  }
  // The database handle goes before its environment, even when closing it failed.
  db_.reset();
  if (environment_ != nullptr && CloseStoreEnvironment(environment_.get()) != 0) closed = false;
  environment_.reset();
  return closed;
}

}  // namespace heraldix
