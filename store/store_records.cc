#include "store/store_records.h"

#include <db_cxx.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "store/claim_store.h"
#include "store/message_store.h"
#include "store/record_text.h"
#include "store/team_ack_store.h"
#include "store/view_index.h"

namespace heraldix {

namespace {

// Room for a few hundred records per bulk read; grown when one record needs more.
constexpr std::size_t kBulkBytes = 256 * 1024;
// A message key begins with the ten digits of its second.
constexpr std::size_t kSecondsDigits = 10;

std::string_view TextOf(const void* data, std::size_t size) {
  const char* text = static_cast<const char*>(data);
  return text == nullptr ? std::string_view() : std::string_view(text, strnlen(text, size));
}

bool IsDigitKey(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The key record of `text`: its bytes and the NUL after them.
Dbt StoredKey(const std::string& text) {
  return Dbt(const_cast<char*>(text.c_str()), static_cast<u_int32_t>(text.size() + 1));
}

// Runs `action`, turning the library's exceptions into StoreFailure.
template <typename Action>
auto Guarded(Action action) -> decltype(action()) {
  try {
    return action();
  } catch (const DbException& exception) {
    throw StoreFailure(exception.what());
  }
}

}  // namespace

StoreRecords::StoreRecords(Db& store, std::string stateDir)
    : store_(store), stateDir_(std::move(stateDir)) {}

bool StoreRecords::HasMessage(const std::string& key) {
  return Guarded([&] { return heraldix::HasMessage(store_, key); });
}

void StoreRecords::ForEachMessage(const std::function<void(const MessageRecord&)>& visit) {
  Guarded([&] {
    StoreCursor cursor(store_);
    std::vector<char> buffer(kBulkBytes);
    Dbt key;
    Dbt bulk;
    bulk.set_flags(DB_DBT_USERMEM);
    for (;;) {
      bulk.set_data(buffer.data());
      bulk.set_ulen(static_cast<u_int32_t>(buffer.size()));
      int result;
      try {
        result = cursor.Get(&key, &bulk, DB_MULTIPLE_KEY | DB_NEXT);
      } catch (const DbMemoryException&) {
        // One record (a long seen list) is larger than the buffer.
        const std::size_t needed = (bulk.get_size() / 1024 + 2) * 1024;
        buffer.resize(std::max(needed, buffer.size() * 2));
        continue;
      }
      if (result != 0) return;
      DbMultipleKeyDataIterator records(bulk);
      Dbt recordKey;
      Dbt recordValue;
      while (records.next(recordKey, recordValue)) {
        const std::string_view keyText = TextOf(recordKey.get_data(), recordKey.get_size());
        if (!IsDigitKey(keyText)) continue;
        visit(MessageRecord{
            keyText,
            std::string_view(static_cast<const char*>(recordKey.get_data()), recordKey.get_size()),
            TextOf(recordValue.get_data(), recordValue.get_size())});
      }
    }
  });
}

std::optional<std::string> StoreRecords::MessageText(const std::string& storedKey) {
  return Guarded([&]() -> std::optional<std::string> {
    Dbt key(const_cast<char*>(storedKey.data()), static_cast<u_int32_t>(storedKey.size()));
    Dbt value;
    if (store_.get(nullptr, &key, &value, 0) != 0) return std::nullopt;
    return RecordText(value);
  });
}

std::optional<std::string> StoreRecords::SeenListText(const std::string& listKey) {
  return Guarded([&]() -> std::optional<std::string> {
    Dbt key = StoredKey(listKey);
    // Read straight into the text: a list of a hundred thousand keys is
    // copied once. Asking with no room tells its size without reading it.
    std::string text;
    Dbt value;
    value.set_flags(DB_DBT_USERMEM);
    for (;;) {
      value.set_data(text.empty() ? nullptr : &text[0]);
      value.set_ulen(static_cast<u_int32_t>(text.size()));
      try {
        if (store_.get(nullptr, &key, &value, 0) != 0) return std::nullopt;
        // The value is exactly its stored bytes: no NUL ends it.
        text.resize(value.get_size());
        return text;
      } catch (const DbMemoryException&) {
        text.resize(value.get_size());
      }
    }
  });
}

void StoreRecords::WriteSeenListText(const std::string& listKey, const std::string& text) {
  Guarded([&] {
    Dbt key = StoredKey(listKey);
    Dbt value(const_cast<char*>(text.data()), static_cast<u_int32_t>(text.size()));
    store_.put(nullptr, &key, &value, 0);
  });
}

std::string StoreRecords::OldestMessageSeconds() {
  return Guarded([&] {
    StoreCursor cursor(store_);
    Dbt key;
    // Keys only: a seen list that sorts before the messages is not read.
    Dbt nothing;
    nothing.set_flags(DB_DBT_PARTIAL);
    nothing.set_dlen(0);
    // Ten-digit seconds sort first by their value, so the first key with ten
    // digits or more is the oldest message's.
    while (cursor.Get(&key, &nothing, DB_NEXT) == 0) {
      const std::string_view text = TextOf(key.get_data(), key.get_size());
      if (text.size() >= kSecondsDigits && IsDigitKey(text))
        return std::string(text.substr(0, kSecondsDigits));
    }
    return std::string();
  });
}

std::string StoreRecords::FirstMessageKey() {
  std::string first;
  ForEachMessageKeyFrom("", [&first](std::string_view key, bool) {
    first = std::string(key);
    return false;
  });
  return first;
}

void StoreRecords::ForEachMessageKeyFrom(
    const std::string& from, const std::function<bool(std::string_view key, bool plain)>& visit) {
  Guarded([&] {
    StoreCursor cursor(store_);
    std::string start = from;
    Dbt key(start.empty() ? nullptr : &start[0], static_cast<u_int32_t>(start.size()));
    Dbt nothing;
    nothing.set_flags(DB_DBT_PARTIAL);
    nothing.set_dlen(0);
    // Message keys begin with a digit: the seen lists after them are not read.
    for (int result = cursor.Get(&key, &nothing, start.empty() ? DB_FIRST : DB_SET_RANGE);
         result == 0; result = cursor.Get(&key, &nothing, DB_NEXT)) {
      const std::string_view text = TextOf(key.get_data(), key.get_size());
      if (!text.empty() && text[0] > '9') return;
      if (!IsDigitKey(text)) continue;
      if (!visit(text, key.get_size() == text.size() + 1)) return;
    }
  });
}

bool StoreRecords::ForEachMessageBefore(const std::string& below,
                                        const std::function<bool(const MessageRecord&)>& visit) {
  return Guarded([&] {
    StoreCursor cursor(store_);
    std::string start = below;
    Dbt key(&start[0], static_cast<u_int32_t>(start.size()));
    Dbt value;
    // The first record at or after `below` (a seen list, maybe: its value is
    // not read); the walk begins just before it.
    Dbt nothing;
    nothing.set_flags(DB_DBT_PARTIAL);
    nothing.set_dlen(0);
    int result = cursor.Get(&key, &nothing, DB_SET_RANGE);
    result = cursor.Get(&key, &value, result == 0 ? DB_PREV : DB_LAST);
    bool walking = true;
    for (; result == 0; result = cursor.Get(&key, &value, DB_PREV)) {
      const std::string_view keyText = TextOf(key.get_data(), key.get_size());
      if (!IsDigitKey(keyText)) continue;
      if (!walking) return false;  // one more message lies below
      walking = visit(MessageRecord{
          keyText, std::string_view(static_cast<const char*>(key.get_data()), key.get_size()),
          TextOf(value.get_data(), value.get_size())});
      if (!walking) value.set_flags(DB_DBT_PARTIAL);  // from here on keys only
    }
    return true;
  });
}

std::unique_ptr<ViewIndexStore> StoreRecords::OpenViewIndex(bool create) {
  return std::make_unique<ViewIndexStore>(store_, stateDir_, create);
}

std::unique_ptr<ClaimStore> StoreRecords::OpenClaims(bool create) {
  return std::make_unique<ClaimStore>(store_, stateDir_, create);
}

std::unique_ptr<TeamAckStore> StoreRecords::OpenTeamAcks(bool create) {
  return std::make_unique<TeamAckStore>(store_, stateDir_, create);
}

}  // namespace heraldix
