#include "bench/floor_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

bool LockFirstByte(int fd, short type, int command) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 1;
  while (fcntl(fd, command, &region) != 0) {
    if (errno != EINTR || command != F_SETLKW) return false;
  }
  return true;
}

bool PollForLock(int fd) {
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

bool OpenStoreLikeHeraldix(Db* db, const std::string& rootDir, u_int32_t cacheBytes) {
  const std::string path = rootDir + "/Heraldix.db";
  try {
    db->set_error_stream(&std::cerr);
    db->set_errpfx("Heraldix Database access");
    db->set_pagesize(1024);
    db->set_cachesize(0, cacheBytes, 0);
    db->open(nullptr, path.c_str(), nullptr, DB_BTREE, DB_CREATE, 0644);
    return true;
  } catch (const DbException& error) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.what());
    return false;
  }
}

bool CloseStoreLikeHeraldix(Db* db) {
  try {
    db->close(0);
    return true;
  } catch (const DbException& error) {
    std::fprintf(stderr, "close: %s\n", error.what());
    return false;
  }
}

std::string RecordText(const Dbt& record) {
  const char* data = static_cast<const char*>(record.get_data());
  if (data == nullptr) return std::string();
  return std::string(data, strnlen(data, record.get_size()));
}

bool IsMessageKeyText(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}
