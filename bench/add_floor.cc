// bench_add_floor [-wait] [-plain] ROOTDIR TEXT
// The floor of one add: takes the lock, opens the store, puts one message
// record keyed by the clock, closes the store and gives the lock back. With
// -wait a contended lock is waited for with one blocking call instead of
// heraldix's described one-second polling. With -plain the store is opened
// without its environment and log, so nothing protects it from a kill: the
// price of that protection shows. Exit 0, 2 on bad usage, 3 when the lock is
// not taken, 4 when the put fails.
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/floor_store.h"

namespace heraldix {

namespace {

// Puts `text` under the key of the moment `now`; a key already taken by an
// earlier add of the same millisecond moves on to the next millisecond, as
// heraldix does, so that N adds always leave N records.
bool PutMessage(Db* db, const std::string& text, timespec now) {
  unsigned long seconds = static_cast<unsigned long>(now.tv_sec);
  int milliseconds = static_cast<int>(now.tv_nsec / 1000000);
  for (;;) {
    char key[40];
    int length = std::snprintf(key, sizeof key, "%lu%03d", seconds, milliseconds);
    Dbt keyRecord(key, static_cast<u_int32_t>(length + 1));
    Dbt valueRecord(const_cast<char*>(text.c_str()), static_cast<u_int32_t>(text.size() + 1));
    if (db->put(nullptr, &keyRecord, &valueRecord, DB_NOOVERWRITE) != DB_KEYEXIST) return true;
    if (++milliseconds == 1000) {
      milliseconds = 0;
      ++seconds;
    }
  }
}

}  // namespace

}  // namespace heraldix

int main(int argc, char** argv) {
  using namespace heraldix;
  LockWait wait = LockWait::kPoll;
  FloorStore::Kind kind = FloorStore::Kind::kLogged;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    if (std::strcmp(argv[first], "-wait") == 0) {
      wait = LockWait::kBlock;
    } else if (std::strcmp(argv[first], "-plain") == 0) {
      kind = FloorStore::Kind::kPlain;
    } else {
      break;
    }
  }
  if (argc - first != 2) {
    std::fputs("usage: bench_add_floor [-wait] [-plain] ROOTDIR TEXT\n", stderr);
    return 2;
  }
  const std::string rootDir = argv[first];
  int lockFd = TakeStoreLock(rootDir, wait);
  FloorStore store(rootDir, kind);
  int status = 4;
  if (store.Open()) {
    try {
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      if (PutMessage(&store.db(), argv[first + 1], now)) status = 0;
    } catch (const DbException& error) {
      std::fprintf(stderr, "put: %s\n", error.what());
    }
  }
  if (!store.Close()) status = 4;
  GiveStoreLock(lockFd);
  return status;
}
