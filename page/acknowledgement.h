#ifndef HERALDIX_PAGE_ACKNOWLEDGEMENT_H_
#define HERALDIX_PAGE_ACKNOWLEDGEMENT_H_

// The browser's acknowledgement of messages it has spoken or the user has
// marked read: the form field "ack", message keys separated by blanks.

#include <cstddef>
#include <string>
#include <vector>

#include "store/store_records.h"

namespace heraldix {

/// The most keys one acknowledgement may carry.
constexpr std::size_t kMaxAcknowledgedKeys = 256;

/// Splits the "ack" field, as sent once form decoding is done (uncleaned, see
/// DecodedFormValue), into keys at single blanks. Every key must be 10 to 20
/// digits, so any other byte, a NUL included, refuses the field; there must be
/// 1 to kMaxAcknowledgedKeys keys. Returns false, with one English sentence in
/// `*reason`, when they are not.
bool ParseAcknowledgement(const std::string& field, std::vector<std::string>* keys,
                          std::string* reason);

/// Like ParseAcknowledgement, for any field of keys; `what` names the field in
/// the reason ("claim").
bool ParseKeyList(const std::string& field, const std::string& what, std::vector<std::string>* keys,
                  std::string* reason);

/// Returns true when every key of `keys` is the key of a message in `store`;
/// otherwise false with the first key that is not in `*missing`. Store
/// failures are thrown as StoreFailure.
bool AllMessagesPresent(StoreRecords& store, const std::vector<std::string>& keys, std::string* missing);

}  // namespace heraldix

#endif  // HERALDIX_PAGE_ACKNOWLEDGEMENT_H_
