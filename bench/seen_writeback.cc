// bench_seen_writeback [-unpruned] ROOTDIR DOMAIN\user
// One page view that writes back the user's seen list, done with heraldix's
// own page code: take the lock, open the store as heraldix does, read the
// list, walk the messages newest first, write the list back, close, unlock.
// The list is written as heraldix writes it, without the keys of messages
// older than the store's oldest; with -unpruned it is written whole, as it was
// before, so the two differ in that alone. Prints the rows' length. Exit 0, 2
// on bad usage, 3 when the lock is not taken, 4 when the store fails.
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/floor_store.h"
#include "page/notification_table.h"
#include "page/seen_list.h"
#include "store/store_records.h"

namespace heraldix {

namespace {

bool WriteWholeList(StoreRecords& records, const std::string& user, const SeenKeys& keys,
                    std::string* error) {
  try {
    records.WriteSeenListText(user, JoinSeenList(keys));
    return true;
  } catch (const StoreFailure& failure) {
    *error = failure.what();
    return false;
  }
}

}  // namespace

}  // namespace heraldix

int main(int argc, char** argv) {
  using namespace heraldix;
  const bool unpruned = argc == 4 && std::strcmp(argv[1], "-unpruned") == 0;
  if (argc != 3 + (unpruned ? 1 : 0)) {
    std::fputs("usage: bench_seen_writeback [-unpruned] ROOTDIR DOMAIN\\user\n", stderr);
    return 2;
  }
  const std::string rootDir = argv[argc - 2];
  const std::string user = argv[argc - 1];
  int lock = TakeStoreLock(rootDir, LockWait::kPoll);
  FloorStore store(rootDir);
  if (!store.Open()) return 4;
  NotificationTable table;
  std::string error;
  StoreRecords records(store.db(), rootDir);
  bool done = ReadSeenList(records, user, &table.seenKeys, &error) &&
              WalkMessages(records, &table, &error) && table.newCount > 0 &&
              (unpruned ? WriteWholeList(records, user, table.seenKeys, &error)
                        : WriteSeenList(records, user, table.seenKeys, &error));
  if (!done) std::fprintf(stderr, "page view: %s\n", error.empty() ? "nothing new" : error.c_str());
  bool closed = store.Close();
  GiveStoreLock(lock);
  std::printf("%zu\n", table.tableRows.size());
  return done && closed ? 0 : 4;
}
