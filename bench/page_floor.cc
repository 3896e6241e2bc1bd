// bench_page_floor ROOTDIR DOMAIN\user
// The least a page view has to do with heraldix's store layout: take the
// lock, open the store, read the user's seen list (one record holding every
// key the user has heard), walk from the newest record backwards, build a
// grey row for each message the list holds and a white one for any other,
// and stop after the 101st grey row. Values are fetched only for messages;
// the seen list must be sorted, as heraldix writes it. Prints the rows. Exit
// 0, 2 on bad usage, 3 when the lock is not taken, 4 when the store fails.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "bench/floor_store.h"
#include "store/message_key.h"

namespace heraldix {

namespace {

// True when the blank-separated, ascending `list` holds `key`: a binary
// search over the text itself, without splitting it.
bool SortedListHolds(const std::string& list, const std::string& key) {
  std::size_t low = 0;
  std::size_t high = list.size();
  while (low < high) {
    std::size_t middle = low + (high - low) / 2;
    std::size_t blank = middle == 0 ? std::string::npos : list.rfind(' ', middle - 1);
    std::size_t start = blank == std::string::npos || blank + 1 < low ? low : blank + 1;
    std::size_t end = list.find(' ', start);
    if (end == std::string::npos) end = list.size();
    int order = list.compare(start, end - start, key);
    if (order == 0) return true;
    if (order < 0) {
      low = end + 1;
    } else {
      high = start;
    }
  }
  return false;
}

std::string ReadList(Db* db, const std::string& user) {
  Dbt key(const_cast<char*>(user.c_str()), static_cast<u_int32_t>(user.size() + 1));
  Dbt value;
  if (db->get(nullptr, &key, &value, 0) != 0) return std::string();
  return std::string(static_cast<const char*>(value.get_data()), value.get_size());
}

std::string Row(const std::string& key, const Dbt& value, bool seen) {
  time_t seconds = static_cast<time_t>(std::stoll(key.substr(0, 10)));
  std::tm local{};
  localtime_r(&seconds, &local);
  char when[64];
  std::snprintf(when, sizeof when, "%04d/%02d/%02d %02d:%02d:%02d:%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                std::atoi(key.substr(10, 3).c_str()));
  return std::string(seen ? "<tr><td bgcolor=\"#C0C0C0\">" : "<tr><td>") + when + "</td><td>" +
         RecordText(value) + "</td></tr>\n";
}

// Walks newest first; a record's value is fetched only once its key shows a
// message, so a long seen list in the way is not read a second time.
std::string WalkRows(Db* db, const std::string& list) {
  std::string rows;
  Dbc* cursor = nullptr;
  db->cursor(nullptr, &cursor, 0);
  Dbt key;
  Dbt nothing;
  nothing.set_flags(DB_DBT_PARTIAL);
  int seenRows = 0;
  while (seenRows <= 100 && cursor->get(&key, &nothing, DB_PREV) == 0) {
    const std::string keyText = RecordText(key);
    if (!IsMessageKey(keyText) || keyText.size() < 10) continue;
    Dbt currentKey;
    Dbt value;
    cursor->get(&currentKey, &value, DB_CURRENT);
    bool seen = SortedListHolds(list, keyText);
    rows += Row(keyText, value, seen);
    if (seen) ++seenRows;
  }
  cursor->close();
  return rows;
}

}  // namespace

}  // namespace heraldix

int main(int argc, char** argv) {
  using namespace heraldix;
  if (argc != 3) {
    std::fputs("usage: bench_page_floor ROOTDIR DOMAIN\\user\n", stderr);
    return 2;
  }
  tzset();
  int lockFd = TakeStoreLock(argv[1], LockWait::kBlock);
  FloorStore store(argv[1]);
  int status = 4;
  std::string rows;
  if (store.Open()) {
    try {
      rows = WalkRows(&store.db(), ReadList(&store.db(), argv[2]));
      status = 0;
    } catch (const DbException& error) {
      std::fprintf(stderr, "page: %s\n", error.what());
    }
  }
  if (!store.Close()) status = 4;
  GiveStoreLock(lockFd);
  std::fwrite(rows.data(), 1, rows.size(), stdout);
  return status;
}
