#ifndef HERALDIX_STORE_CLAIM_STORE_H_
#define HERALDIX_STORE_CLAIM_STORE_H_

// Claims: a browser of a user that starts speaking a message claims it for a
// short time, so that the user's other browsers skip it meanwhile. They live
// in a small database of their own beside the store (kClaimsFileName, in
// the store's environment), never among the store's records. One record per
// user and message: key "<message key> <user's list key>", value
// "<claimer> <expiry, seconds since 1970>", both without a NUL.

#include <db_cxx.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace heraldix {

constexpr char kClaimsFileName[] = "Heraldix.claims.db";

/// How long a claim holds, in seconds, unless renewed.
constexpr unsigned long kClaimSeconds = 90;

struct Claim {
  std::string claimer;
  unsigned long expires = 0;  // seconds since 1970; the claim holds before then

  bool operator==(const Claim& other) const {
    return claimer == other.claimer && expires == other.expires;
  }
};

/// Whether `claim` keeps a browser whose claimer is `claimer` (empty: a
/// browser without one) from speaking its message at `now`.
bool ClaimedByAnother(const Claim& claim, const std::string& claimer, unsigned long now);

/// The claim after `claimer` claims at `now` a message whose claim was
/// `existing`: a new or renewed one, or nullopt when another claimer holds it.
std::optional<Claim> ClaimAfter(const std::optional<Claim>& existing, const std::string& claimer,
                                unsigned long now);

/// The stored form of a claim's value, and back; false when `value` is none.
std::string ClaimValue(const Claim& claim);
bool ParseClaimValue(const std::string& value, Claim* claim);

/// The claims database, opened in the environment of the open `store`.
/// Failures are thrown as DbException.
/// REQUIRES: the caller holds the store's lock while it is open.
class ClaimStore {
 public:
  /// Opens the claims database (OpenSideDatabase: never the store itself);
  /// creates it only when `create`. Without `create`, a missing database
  /// leaves the store closed (isOpen false).
  ClaimStore(Db& store, const std::string& stateDir, bool create);
  ~ClaimStore();
  ClaimStore(const ClaimStore&) = delete;
  ClaimStore& operator=(const ClaimStore&) = delete;

  bool isOpen() const { return db_ != nullptr; }

  /// The unexpired claims at `now` of user `listKey` among `keys`, by key.
  std::map<std::string, Claim> Find(const std::string& listKey,
                                    const std::vector<std::string>& keys, unsigned long now);

  /// Records the claims of `claimer` for `keys` of user `listKey` at `now`,
  /// each as ClaimAfter decides, and drops every expired claim (a record of
  /// any other form stays), all in one transaction.
  void Record(const std::string& listKey, const std::vector<std::string>& keys,
              const std::string& claimer, unsigned long now);

 private:
  std::optional<Claim> Get(const std::string& recordKey, DbTxn* transaction);
  void DropExpired(unsigned long now, DbTxn* transaction);

  std::unique_ptr<Db> db_;
};

}  // namespace heraldix

#endif  // HERALDIX_STORE_CLAIM_STORE_H_
