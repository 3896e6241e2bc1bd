/*
 * Stores short-lived claims on messages, one record per message and user, in a Berkeley DB side
 * database. The free functions decide who holds a claim and convert it to and from text;
 * ClaimStore applies them to records. Record clears expired claims and writes new ones in one
 * transaction, while Find reads without one and filters by expiry itself. A store left closed
 * answers Find with nothing, but Record needs isOpen to be true.
 */
#include "store/claim_store.h"

#include <cstdlib>

#include "platform/file_system.h"
#include "store/side_database.h"

namespace heraldix {

namespace {

std::string RecordKey(const std::string& messageKey, const std::string& listKey) {
  return messageKey + " " + listKey;
}

// "<message key> <list key>": 10 to 20 digits, a blank, a user's list key.
bool IsClaimKey(const std::string& key) {
  const std::string::size_type blank = key.find(' ');
  // The last test makes the first non-digit the blank itself, so "1234567890 anna" passes with
  // blank at 10, and "12345x7890 anna" does not.
  return blank != std::string::npos && blank >= 10 && blank <= 20 && blank + 1 < key.size() &&
         key.find_first_not_of("0123456789") == blank;
}

}  // namespace

bool ClaimedByAnother(const Claim& claim, const std::string& claimer, unsigned long now) {
  // A claim that expires exactly at `now` no longer holds. An empty claimer matches no holder, so
  // every unexpired claim blocks it.
  return claim.expires > now && (claimer.empty() || claim.claimer != claimer);
}

std::optional<Claim> ClaimAfter(const std::optional<Claim>& existing, const std::string& claimer,
                                unsigned long now) {
  if (existing && ClaimedByAnother(*existing, claimer, now)) return std::nullopt;
  // Claimed at 1000, it expires at 1090; the same claimer at 1050 moves that to 1140, while
  // another gets nullopt until the expiry is reached.
  return Claim{claimer, now + kClaimSeconds};
}

std::string ClaimValue(const Claim& claim) {
  return claim.claimer + " " + std::to_string(claim.expires);
}

bool ParseClaimValue(const std::string& value, Claim* claim) {
  // Splits at the last blank, so a claimer may contain blanks: "tab 2 1090" gives "tab 2" and
  // 1090.
  const std::string::size_type blank = value.rfind(' ');
  if (blank == std::string::npos || blank == 0 || blank + 1 == value.size()) return false;
  const std::string seconds = value.substr(blank + 1);
  // Nineteen digits always fit a 64-bit unsigned long, so strtoul needs no overflow check there.
  if (seconds.find_first_not_of("0123456789") != std::string::npos || seconds.size() > 19) {
    return false;
  }
  claim->claimer = value.substr(0, blank);
  claim->expires = std::strtoul(seconds.c_str(), nullptr, 10);
  return true;
}

ClaimStore::ClaimStore(Db& store, const std::string& stateDir, bool create) {
  // Looked at first: opening a missing file would make the library complain.
  if (!create && !LookAtFile(stateDir + "/" + kClaimsFileName).exists) return;
  db_ = OpenSideDatabase(store, kClaimsFileName, 1024, create);
}

ClaimStore::~ClaimStore() {
  if (db_ == nullptr) return;
  try {
    // Caught here because an exception leaving a destructor would end the process.
    db_->close(0);
  } catch (const DbException&) {
    // The environment's checkpoint reports a store that failed.
  }
}

std::optional<Claim> ClaimStore::Get(const std::string& recordKey, DbTxn* transaction) {
  Dbt key = SideRecord(recordKey);
  Dbt value;
  if (db_->get(transaction, &key, &value, 0) == DB_NOTFOUND) return std::nullopt;
  Claim claim;
  // An unreadable value counts as no claim, so Record may overwrite it.
  if (!ParseClaimValue(SideRecordBytes(value), &claim)) return std::nullopt;
  return claim;
}

std::map<std::string, Claim> ClaimStore::Find(const std::string& listKey,
                                              const std::vector<std::string>& keys,
                                              unsigned long now) {
  std::map<std::string, Claim> found;
  if (db_ == nullptr) return found;
  for (const std::string& key : keys) {
    std::optional<Claim> claim = Get(RecordKey(key, listKey), nullptr);
    // Expired records can remain until the next Record, so they are filtered here. The result is
    // keyed by message key alone, without the list key.
    if (claim && claim->expires > now) found.emplace(key, *claim);
  }
  return found;
}

void ClaimStore::DropExpired(unsigned long now, DbTxn* transaction) {
  Dbc* cursor = nullptr;
  db_->cursor(transaction, &cursor, 0);
  try {
    Dbt key;
    Dbt value;
    // Only what has the form of a claim goes: a record of any other form is
    // not this clean-up's to judge.
    while (cursor->get(&key, &value, DB_NEXT) == 0) {
      Claim claim;
      if (IsClaimKey(SideRecordBytes(key)) && ParseClaimValue(SideRecordBytes(value), &claim) &&
          claim.expires <= now) {
        // Deleting through the cursor keeps its position, so DB_NEXT goes on with the following
        // record.
        cursor->del(0);
      }
    }
  } catch (const DbException&) {
    // The cursor must be closed before Record aborts the transaction it belongs to.
    cursor->close();
    throw;
  }
  cursor->close();
}

void ClaimStore::Record(const std::string& listKey, const std::vector<std::string>& keys,
                        const std::string& claimer, unsigned long now) {
  DbTxn* transaction = nullptr;
  db_->get_env()->txn_begin(nullptr, &transaction, 0);
  try {
    DropExpired(now, transaction);
    for (const std::string& key : keys) {
      const std::string recordKey = RecordKey(key, listKey);
      std::optional<Claim> claim = ClaimAfter(Get(recordKey, transaction), claimer, now);
      // Another claimer's hold skips only this message; the remaining keys are still tried.
      if (!claim) continue;
      Dbt keyRecord = SideRecord(recordKey);
      const std::string text = ClaimValue(*claim);
      Dbt valueRecord = SideRecord(text);
      db_->put(transaction, &keyRecord, &valueRecord, 0);
    }
  } catch (const DbException&) {
    // Undoes the dropped claims along with any already written.
    transaction->abort();
    throw;
  }
  // Outside the try block, since a transaction handle may not be used again after commit, even a
  // failed one, and so must not reach abort.
  transaction->commit(0);
}

}  // namespace heraldix
