#include "page/seen_list.h"

SeenKeys ParseSeenList(const std::string& value) {
  SeenKeys keys;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type blank = value.find(' ', start);
    if (blank == std::string::npos) {
      keys.insert(value.substr(start));
      return keys;
    }
    keys.insert(value.substr(start, blank - start));
    start = blank + 1;
  }
}

std::string JoinSeenList(const SeenKeys& keys) {
  std::string joined;
  for (const std::string& key : keys) {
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
