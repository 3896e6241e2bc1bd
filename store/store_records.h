#ifndef HERALDIX_STORE_STORE_RECORDS_H_
#define HERALDIX_STORE_STORE_RECORDS_H_

// The store's records as a page view reads and writes them. The store holds
// two kinds in one key space: messages (a key of digits, the text, each
// stored with a trailing NUL) and users' seen lists (the key "DOMAIN\user"
// with a NUL, a value of blank-separated message keys without one). Every
// rule of that format lives here, and Berkeley DB's failures come out as
// StoreFailure; beside the store live the claims and the team's
// acknowledgements, opened from here.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

class Db;

namespace heraldix {

class ClaimStore;
class TeamAckStore;
class ViewIndexStore;

/// A failure of the store, with the library's text.
class StoreFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// What a walk offers of one message: its key, the key as stored (to fetch
/// the text again with MessageText), and its text.
struct MessageRecord {
  std::string_view key;
  std::string_view storedKey;
  std::string_view text;
};

/// The records of an open store. Every call throws StoreFailure when the
/// store fails.
/// REQUIRES: the caller holds the store's lock while it is in use.
class StoreRecords {
 public:
  StoreRecords(Db& store, std::string stateDir);

  /// Whether message `key` is in the store; none of its text is read.
  bool HasMessage(const std::string& key);

  /// Calls `visit` for every message, oldest first, reading the store in
  /// bulk (a buffer of records per call). The views it is given last until
  /// it returns.
  void ForEachMessage(const std::function<void(const MessageRecord&)>& visit);

  /// The text of the message stored under `storedKey`; nullopt when it is gone.
  std::optional<std::string> MessageText(const std::string& storedKey);

  /// The stored seen list of `listKey`, its bytes exactly; nullopt when none.
  std::optional<std::string> SeenListText(const std::string& listKey);

  /// Stores `text` as the seen list of `listKey`, replacing the earlier one.
  void WriteSeenListText(const std::string& listKey, const std::string& text);

  /// The first ten digits (the seconds) of the oldest message key, or "".
  std::string OldestMessageSeconds();

  /// The key of the first message in key order (the oldest), or "".
  std::string FirstMessageKey();

  /// Calls `visit(key, plain)` for every message whose key is `from` or
  /// after it, in key order, reading keys only, until it returns false;
  /// `plain` tells whether the stored key is exactly the key and its NUL.
  void ForEachMessageKeyFrom(const std::string& from,
                             const std::function<bool(std::string_view key, bool plain)>& visit);

  /// Calls `visit` for every message whose key is below `below` (byte
  /// order), newest first, one record at a time, until it returns false.
  /// Returns true when it ran out of messages: none is older than the last
  /// one offered (checked by reading keys only when `visit` stopped the walk).
  bool ForEachMessageBefore(const std::string& below,
                            const std::function<bool(const MessageRecord&)>& visit);

  /// The claims database beside the store; created only when `create`
  /// (without it, a missing one is returned closed). Throws as ClaimStore does.
  std::unique_ptr<ClaimStore> OpenClaims(bool create);

  /// The team's acknowledgements beside the store; like OpenClaims.
  std::unique_ptr<TeamAckStore> OpenTeamAcks(bool create);

  /// The users' view indexes beside the store; like OpenClaims.
  std::unique_ptr<ViewIndexStore> OpenViewIndex(bool create);

 private:
  Db& store_;
  std::string stateDir_;
};

}  // namespace heraldix

#endif  // HERALDIX_STORE_STORE_RECORDS_H_
