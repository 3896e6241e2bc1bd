// bench_list_floor ROOTDIR
// The floor of -list: takes the lock, opens the store and walks it with one
// cursor from the first record to the last, printing the same line per record
// as heraldix -list ("<list time> : <text>" for a message, "<key> : <text>"
// for a seen list). Exit 0, 2 on bad usage, 3 when the lock is not taken, 4
// when the store fails.
#include <time.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "bench/floor_store.h"
#include "store/message_key.h"

namespace heraldix {

namespace {

// The value of the digits of `text` from `begin`, at most `count` of them.
long long Digits(const std::string& text, std::size_t begin, std::size_t count) {
  long long value = 0;
  for (std::size_t i = begin; i < text.size() && i < begin + count; ++i) {
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Writes the list form of a message key: local time to the millisecond.
void PrintListTime(const std::string& key) {
  time_t seconds = static_cast<time_t>(Digits(key, 0, 10));
  std::tm local{};
  localtime_r(&seconds, &local);
  std::printf("%04d/%02d/%02d %02d:%02d:%02d:%03d", local.tm_year + 1900, local.tm_mon + 1,
              local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
              static_cast<int>(Digits(key, 10, 3)));
}

void PrintRecord(const Dbt& key, const Dbt& value) {
  const std::string keyText = RecordText(key);
  if (IsMessageKey(keyText)) {
    PrintListTime(keyText);
  } else {
    std::fwrite(keyText.data(), 1, keyText.size(), stdout);
  }
  std::fputs(" : ", stdout);
  const char* data = static_cast<const char*>(value.get_data());
  std::fwrite(data, 1, data ? strnlen(data, value.get_size()) : 0, stdout);
  std::fputc('\n', stdout);
}

}  // namespace

}  // namespace heraldix

int main(int argc, char** argv) {
  using namespace heraldix;
  if (argc != 2) {
    std::fputs("usage: bench_list_floor ROOTDIR\n", stderr);
    return 2;
  }
  tzset();
  int lockFd = TakeStoreLock(argv[1], LockWait::kBlock);
  FloorStore store(argv[1]);
  int status = 4;
  if (store.Open()) {
    try {
      Dbc* cursor = nullptr;
      store.db().cursor(nullptr, &cursor, 0);
      Dbt key;
      Dbt value;
      while (cursor->get(&key, &value, DB_NEXT) == 0) PrintRecord(key, value);
      cursor->close();
      status = 0;
    } catch (const DbException& error) {
      std::fprintf(stderr, "walk: %s\n", error.what());
    }
  }
  if (!store.Close()) status = 4;
  GiveStoreLock(lockFd);
  return status;
}
