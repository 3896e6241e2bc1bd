#include "page/seen_list.h"

#include <algorithm>
#include <iterator>

SeenKeys::SeenKeys(std::initializer_list<std::string> keys) {
  for (const std::string& key : keys) Insert(key);
}

bool SeenKeys::Contains(const std::string& key) const {
  return std::binary_search(stored_.begin(), stored_.end(), key) || added_.count(key) != 0;
}

void SeenKeys::Insert(const std::string& key) {
  if (!Contains(key)) added_.insert(key);
}

std::vector<std::string> SeenKeys::Sorted() const {
  std::vector<std::string> all;
  all.reserve(stored_.size() + added_.size());
  std::merge(stored_.begin(), stored_.end(), added_.begin(), added_.end(),
             std::back_inserter(all));
  return all;
}

SeenKeys ParseSeenList(const std::string& value) {
  SeenKeys keys;
  std::vector<std::string>& pieces = keys.stored_;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type blank = value.find(' ', start);
    pieces.push_back(value.substr(start, blank == std::string::npos ? blank : blank - start));
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  // Lists this program wrote are sorted already; others are tidied here.
  if (!std::is_sorted(pieces.begin(), pieces.end())) std::sort(pieces.begin(), pieces.end());
  pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
  return keys;
}

std::string JoinSeenList(const SeenKeys& keys) {
  std::string joined;
  for (const std::string& key : keys.Sorted()) {
    if (!joined.empty()) joined += ' ';
    joined += key;
  }
  return joined;
}

bool ReadSeenList(Db& store, const std::string& listKey, SeenKeys* keys, std::string* error) {
  try {
    Dbt key(const_cast<char*>(listKey.c_str()), static_cast<u_int32_t>(listKey.size() + 1));
    Dbt value;
    if (store.get(nullptr, &key, &value, 0) == 0) {
      // The value is exactly its stored bytes: no NUL ends it.
      const char* data = static_cast<const char*>(value.get_data());
      *keys = ParseSeenList(data ? std::string(data, value.get_size()) : std::string());
    }
    return true;
  } catch (const DbException& exception) {
    *error = exception.what();
    return false;
  }
}

bool WriteSeenList(Db& store, const std::string& listKey, const SeenKeys& keys,
                   std::string* error) {
  const std::string joined = JoinSeenList(keys);
  try {
    Dbt key(const_cast<char*>(listKey.c_str()), static_cast<u_int32_t>(listKey.size() + 1));
    Dbt value(const_cast<char*>(joined.data()), static_cast<u_int32_t>(joined.size()));
    store.put(nullptr, &key, &value, 0);
    return true;
  } catch (const DbException& exception) {
    *error = exception.what();
    return false;
  }
}
