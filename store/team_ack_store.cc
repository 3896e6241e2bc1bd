/*
 * Keeps one acknowledgement per message key in a Berkeley DB database beside the store. Reading
 * and dropping both walk the records through ForEachAck, which skips those that do not parse,
 * while Record writes with the same text form. Record and DropWhere each work in one transaction,
 * aborted when the library throws. With the database closed, ReadAll gives an empty map and
 * DropWhere 0, but Record needs isOpen().
 */
#include "store/team_ack_store.h"

#include <cstdio>
#include <cstdlib>

#include "platform/file_system.h"
#include "store/message_store.h"
#include "store/side_database.h"

namespace heraldix {

namespace {

// Refuses empty text, and also the signs and leading blanks that strtoul would accept.
bool IsAllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Closes `cursor` however the block it guards ends.
class CursorCloser {
 public:
  explicit CursorCloser(Dbc* cursor) : cursor_(cursor) {}
  ~CursorCloser() {
    // An exception leaving a destructor would end the process, so a failing close is swallowed
    // here.
    try {
      cursor_->close();
    } catch (const DbException&) {
      // The transaction's end reports a store that failed.
    }
  }
  CursorCloser(const CursorCloser&) = delete;
  CursorCloser& operator=(const CursorCloser&) = delete;

 private:
  Dbc* cursor_;
};

}  // namespace

std::string TeamAckValue(const TeamAck& ack) {
  return std::to_string(ack.seconds) + " " + ack.user;
}

bool ParseTeamAckValue(const std::string& value, TeamAck* ack) {
  // The first blank splits, so a user name may hold blanks itself: "5 Ann Lee" gives 5 and "Ann
  // Lee". A missing blank or an empty name is refused, and `*ack` changes only on success.
  const std::string::size_type blank = value.find(' ');
  if (blank == std::string::npos || blank + 1 == value.size()) return false;
  const std::string seconds = value.substr(0, blank);
  // Nineteen digits make at most 9999999999999999999, which still fits an unsigned long of 64
  // bits; twenty might not.
  if (!IsAllDigits(seconds) || seconds.size() > 19) return false;
  ack->seconds = std::strtoul(seconds.c_str(), nullptr, 10);
  ack->user = value.substr(blank + 1);
  return true;
}

TeamAckStore::TeamAckStore(Db& store, const std::string& stateDir, bool create) {
  // Looked at first: opening a missing file would make the library complain.
  if (!create && !LookAtFile(stateDir + "/" + kTeamAcksFileName).exists) return;
  db_ = OpenSideDatabase(store, kTeamAcksFileName, 1024, create);
}

TeamAckStore::~TeamAckStore() {
  if (db_ == nullptr) return;
  try {
    db_->close(0);
  } catch (const DbException&) {
    // The environment's checkpoint reports a store that failed.
  }
}

void TeamAckStore::ForEachAck(DbTxn* transaction, const AckVisitor& visit) {
  Dbc* cursor = nullptr;
  db_->cursor(transaction, &cursor, 0);
  // Closes the cursor on leaving this method, also when `visit` throws: a transaction's cursors
  // must be closed before it is committed or aborted.
  CursorCloser closer(cursor);
  Dbt key;
  Dbt value;
  // On a fresh cursor DB_NEXT starts at the first record; after the last one, get returns
  // DB_NOTFOUND and the loop ends.
  while (cursor->get(&key, &value, DB_NEXT) == 0) {
    TeamAck ack;
    const std::string messageKey = SideRecordBytes(key);
    if (IsAllDigits(messageKey) && ParseTeamAckValue(SideRecordBytes(value), &ack))
      visit(messageKey, ack, *cursor);
  }
}

std::map<std::string, TeamAck> TeamAckStore::ReadAll() {
  std::map<std::string, TeamAck> acks;
  if (db_ == nullptr) return acks;
  ForEachAck(nullptr, [&acks](const std::string& key, const TeamAck& ack, Dbc&) {
    acks.emplace(key, ack);
  });
  return acks;
}

void TeamAckStore::Record(const std::vector<std::string>& keys, const std::string& user,
                          unsigned long seconds) {
  const std::string text = TeamAckValue(TeamAck{seconds, user});
  DbTxn* transaction = nullptr;
  db_->get_env()->txn_begin(nullptr, &transaction, 0);
  try {
    for (const std::string& key : keys) {
      Dbt keyRecord = SideRecord(key);
      Dbt valueRecord = SideRecord(text);
      // DB_NOOVERWRITE answers DB_KEYEXIST for a message already acknowledged. That counts as
      // success, so the older record stays and the remaining keys are still written.
      const int result = db_->put(transaction, &keyRecord, &valueRecord, DB_NOOVERWRITE);
      if (result != 0 && result != DB_KEYEXIST) throw DbException("team acknowledgement", result);
    }
  } catch (const DbException&) {
    transaction->abort();
    throw;
  }
  // Outside the try block, because the handle may not be used again once commit was called, even
  // if it failed; an abort must not follow.
  transaction->commit(0);
}

int TeamAckStore::DropWhere(const std::function<bool(const std::string& key)>& exists) {
  if (db_ == nullptr) return 0;
  int dropped = 0;
  DbTxn* transaction = nullptr;
  db_->get_env()->txn_begin(nullptr, &transaction, 0);
  try {
    // Records of another form are not this clean-up's to judge.
    ForEachAck(transaction, [&](const std::string& key, const TeamAck&, Dbc& cursor) {
      if (exists(key)) return;
      // Deletes the record the cursor stands on; the next DB_NEXT in ForEachAck goes on with the
      // record after it.
      cursor.del(0);
      ++dropped;
    });
  } catch (const DbException&) {
    transaction->abort();
    throw;
  }
  transaction->commit(0);
  return dropped;
}

bool DropTeamAcksOfDeletedMessages(Db& store, const std::string& stateDir) {
  try {
    // Not created when missing: without a database there is nothing to drop, and the result is
    // true.
    TeamAckStore acks(store, stateDir, false);
    acks.DropWhere([&store](const std::string& key) { return HasMessage(store, key); });
    return true;
  } catch (const DbException& exception) {
    std::fprintf(stderr, "Heraldix acknowledgements: %s\n", exception.what());
    std::fflush(stderr);
    return false;
  }
}

}  // namespace heraldix
