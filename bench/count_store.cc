// bench_count_store ROOTDIR
// Prints the number of message records in the store, then a blank and the
// number of other records (seen lists). Takes the lock like every run. Exit
// 0, 2 on bad usage, 3 when the lock is not taken, 4 when the store fails.
#include <cstdio>
#include <string>

#include "bench/floor_store.h"
#include "store/message_key.h"

int main(int argc, char** argv) {
  using namespace heraldix;
  if (argc != 2) {
    std::fputs("usage: bench_count_store ROOTDIR\n", stderr);
    return 2;
  }
  int lockFd = TakeStoreLock(argv[1], LockWait::kBlock);
  FloorStore store(argv[1]);
  long long messages = 0;
  long long others = 0;
  int status = 4;
  if (store.Open()) {
    try {
      Dbc* cursor = nullptr;
      store.db().cursor(nullptr, &cursor, 0);
      Dbt key;
      Dbt value;
      value.set_flags(DB_DBT_PARTIAL);  // the values are not needed
      while (cursor->get(&key, &value, DB_NEXT) == 0) {
        ++(IsMessageKey(RecordText(key)) ? messages : others);
      }
      cursor->close();
      status = 0;
    } catch (const DbException& error) {
      std::fprintf(stderr, "walk: %s\n", error.what());
    }
  }
  if (!store.Close()) status = 4;
  GiveStoreLock(lockFd);
  if (status == 0) std::printf("%lld %lld\n", messages, others);
  return status;
}
