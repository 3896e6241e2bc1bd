/*
 * Turns a field of blank-separated message keys into a list, stopping at the first fault, and
 * checks such a list against the store.
 */
#include "page/acknowledgement.h"


#include "store/message_key.h"

namespace heraldix {

bool ParseAcknowledgement(const std::string& field, std::vector<std::string>* keys,
                          std::string* reason) {
  return ParseKeyList(field, "acknowledgement", keys, reason);
}

bool ParseKeyList(const std::string& field, const std::string& what, std::vector<std::string>* keys,
                  std::string* reason) {
  keys->clear();
  if (field.empty()) {
    *reason = "The " + what + " names no message key.";
    return false;
  }
  std::string::size_type start = 0;
  // Two blanks in a row, or one at either end, produce an empty key, which the format check
  // refuses.
  for (;;) {
    std::string::size_type end = field.find(' ', start);
    const std::string key = field.substr(start, end == std::string::npos ? end : end - start);
    if (!IsWellFormedMessageKey(key)) {
      *reason = "The " + what + " holds something that is not a message key (10 to 20 digits).";
      return false;
    }
    // Tested before the push: the 256th key still goes in, the 257th refuses the field. Keys
    // already read stay in the list after a refusal.
    if (keys->size() == kMaxAcknowledgedKeys) {
      *reason = "The " + what + " names more than " + std::to_string(kMaxAcknowledgedKeys) +
                " message keys.";
      return false;
    }
    keys->push_back(key);
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// An empty list counts as present.
bool AllMessagesPresent(StoreRecords& store, const std::vector<std::string>& keys, std::string* missing) {
  for (const std::string& key : keys) {
    if (!store.HasMessage(key)) {
      *missing = key;
      return false;
    }
  }
  return true;
}

}  // namespace heraldix
