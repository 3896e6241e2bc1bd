// bench_make_store [-seen DOMAIN\user]... [-drop N] ROOTDIR COUNT
// Builds a new store of COUNT messages in ROOTDIR, in heraldix's layouts: key
// = decimal seconds then decimal milliseconds and a NUL, value = text and a
// NUL. The messages lie in the past, one every 1.737 s, so a message added
// now sorts after all of them. With -seen it also writes the seen list of
// that user holding every key (blank-separated, ascending byte order, no
// NUL), as the page leaves it once the user has heard everything; -seen may
// be given for several users. With -drop
// the oldest N messages are deleted again, their keys left in the seen list,
// as -delbefore leaves a store. Exit 0, 2 on bad usage, 4 when the store
// fails or already exists.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/floor_store.h"

namespace heraldix {

namespace {

const long long kStepMilliseconds = 1737;

std::string MessageKey(long long moment) {
  char key[40];
  std::snprintf(key, sizeof key, "%lu%03d", static_cast<unsigned long>(moment / 1000),
                static_cast<int>(moment % 1000));
  return key;
}

// Texts of a plausible length, free of the characters an add blanks out.
std::string MessageText(long long index) {
  char text[160];
  std::snprintf(text, sizeof text,
                "Event %06lld: disk usage on server srv%03lld volume D: at %lld%% - check the "
                "backup job",
                index, index % 397, 80 + index % 20);
  return text;
}

void Put(Db* db, const std::string& key, const std::string& value, bool withNul) {
  Dbt keyRecord(const_cast<char*>(key.c_str()), static_cast<u_int32_t>(key.size() + 1));
  Dbt valueRecord(const_cast<char*>(value.c_str()),
                  static_cast<u_int32_t>(value.size() + (withNul ? 1 : 0)));
  db->put(nullptr, &keyRecord, &valueRecord, 0);
}

std::string JoinSorted(std::vector<std::string> keys) {
  std::sort(keys.begin(), keys.end());
  std::string joined;
  for (const std::string& key : keys) {
    if (!joined.empty()) joined += ' ';
    joined += key;
  }
  return joined;
}

// Puts `count` messages, oldest first, and returns their keys.
std::vector<std::string> PutMessages(Db* db, long long count) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  long long newest = now.tv_sec * 1000LL - 3600 * 1000LL;
  long long moment = newest - count * kStepMilliseconds;
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(count));
  for (long long i = 0; i < count; ++i, moment += kStepMilliseconds) {
    keys.push_back(MessageKey(moment));
    Put(db, keys.back(), MessageText(i), true);
  }
  return keys;
}

void Delete(Db* db, const std::string& key) {
  Dbt keyRecord(const_cast<char*>(key.c_str()), static_cast<u_int32_t>(key.size() + 1));
  db->del(nullptr, &keyRecord, 0);
}

}  // namespace

}  // namespace heraldix

int main(int argc, char** argv) {
  using namespace heraldix;
  std::vector<std::string> seenUsers;
  long long drop = 0;
  int first = 1;
  for (; first + 1 < argc; first += 2) {
    if (std::strcmp(argv[first], "-seen") == 0) {
      seenUsers.push_back(argv[first + 1]);
    } else if (std::strcmp(argv[first], "-drop") == 0) {
      drop = std::atoll(argv[first + 1]);
    } else {
      break;
    }
  }
  if (argc - first != 2 || std::atoll(argv[first + 1]) < 0 || drop < 0) {
    std::fputs("usage: bench_make_store [-seen DOMAIN\\user] [-drop N] ROOTDIR COUNT\n", stderr);
    return 2;
  }
  const std::string rootDir = argv[first];
  struct stat info {};
  if (stat((rootDir + "/Heraldix.db").c_str(), &info) == 0) {
    std::fprintf(stderr, "%s/Heraldix.db exists already\n", rootDir.c_str());
    return 4;
  }
  // Written as the db5.3 tools write a store, without a log, and with a larger
  // cache: neither is part of the file, and both make 100,000 records quick.
  FloorStore store(rootDir, FloorStore::Kind::kPlain, 16 << 20);
  if (!store.Open()) return 4;
  try {
    std::vector<std::string> keys = PutMessages(&store.db(), std::atoll(argv[first + 1]));
    if (!seenUsers.empty()) {
      const std::string seen = JoinSorted(keys);
      for (const std::string& user : seenUsers) Put(&store.db(), user, seen, false);
    }
    for (long long i = 0; i < drop && i < static_cast<long long>(keys.size()); ++i) {
      Delete(&store.db(), keys[static_cast<std::size_t>(i)]);
    }
  } catch (const DbException& error) {
    std::fprintf(stderr, "put: %s\n", error.what());
    return 4;
  }
  return store.Close() ? 0 : 4;
}
