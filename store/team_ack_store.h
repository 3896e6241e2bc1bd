#ifndef HERALDIX_STORE_TEAM_ACK_STORE_H_
#define HERALDIX_STORE_TEAM_ACK_STORE_H_

// The team's acknowledgements of critical messages: once one person has
// acknowledged a critical message, it is no longer repeated for anybody, and
// everybody sees who took it and when. They live in a small database of
// their own beside the store (kTeamAcksFileName, in the store's
// environment), never among the store's records. One record per message:
// key "<message key>", value "<seconds since 1970> <user>", both without a NUL.

#include <db_cxx.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace heraldix {

constexpr char kTeamAcksFileName[] = "Heraldix.acks.db";

struct TeamAck {
  unsigned long seconds = 0;  // when, seconds since 1970
  std::string user;           // who, as the page names users ("CORP\alice")

  bool operator==(const TeamAck& other) const {
    return seconds == other.seconds && user == other.user;
  }
};

/// The stored form of an acknowledgement's value, and back; false when
/// `value` is not one.
std::string TeamAckValue(const TeamAck& ack);
bool ParseTeamAckValue(const std::string& value, TeamAck* ack);

/// The team's acknowledgements, opened in the environment of the open
/// `store`. Failures are thrown as DbException.
/// REQUIRES: the caller holds the store's lock while it is open.
class TeamAckStore {
 public:
  /// Opens the database; creates it only when `create`. Without `create`, a
  /// missing database leaves it closed (isOpen false).
  TeamAckStore(Db& store, const std::string& stateDir, bool create);
  ~TeamAckStore();
  TeamAckStore(const TeamAckStore&) = delete;
  TeamAckStore& operator=(const TeamAckStore&) = delete;

  bool isOpen() const { return db_ != nullptr; }

  /// Every acknowledgement, by message key.
  std::map<std::string, TeamAck> ReadAll();

  /// Records that `user` acknowledged `keys` at `seconds`, in one
  /// transaction. The first acknowledgement of a message stays.
  void Record(const std::vector<std::string>& keys, const std::string& user,
              unsigned long seconds);

  /// Drops the acknowledgements of the messages for which `exists` is
  /// false; records of another form are left alone. Returns how many.
  int DropWhere(const std::function<bool(const std::string& key)>& exists);

 private:
  using AckVisitor = std::function<void(const std::string& key, const TeamAck& ack, Dbc& cursor)>;
  /// Calls `visit` for every record of the acknowledgement form, the cursor
  /// standing on it, within `transaction` (may be null).
  void ForEachAck(DbTxn* transaction, const AckVisitor& visit);

  std::unique_ptr<Db> db_;
};

/// After messages were deleted: drops the team's acknowledgements of
/// messages no longer in `store`. False, after reporting the failure on
/// standard error, when the acknowledgements' database failed.
bool DropTeamAcksOfDeletedMessages(Db& store, const std::string& stateDir);

}  // namespace heraldix

#endif  // HERALDIX_STORE_TEAM_ACK_STORE_H_
