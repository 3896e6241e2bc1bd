#ifndef HERALDIX_PAGE_MARK_ALL_H_
#define HERALDIX_PAGE_MARK_ALL_H_

// "Mark every waiting message read up to a key" ("ackupto=KEY"), in three
// steps around the store's lock: the unheard messages up to the key are read
// under it (Gather), the critical ones are found once it is given back
// (Match), and the others are added to the seen list under it again (Apply).
// Only what Gather read can be marked: a message added meanwhile, even below
// the key (a clock set back), stays waiting.

#include <string>
#include <vector>

#include "page/critical_pattern.h"
#include "page/seen_list.h"
#include "store/store_records.h"
#include "store/view_index.h"

namespace heraldix {

class MarkAllRead {
 public:
  /// Marks messages whose key is `upTo` or below.
  explicit MarkAllRead(std::string upTo);

  /// Reads the messages up to the key not in `seenKeys`, with their texts
  /// when `critical` is set. Store failures are thrown as StoreFailure.
  /// REQUIRES: the caller holds the store's lock.
  void Gather(StoreRecords& store, const SeenKeys& seenKeys, const CriticalPattern* critical);

  /// Takes the unheard messages from a view index record instead (see
  /// IndexedView::UnheardUpTo): `unheard`, ascending, with the verdicts of
  /// `critical` the record holds; only the texts of those without one are read.
  /// REQUIRES: the caller holds the store's lock.
  void GatherKnown(StoreRecords& store, const std::vector<IndexedKey>& unheard,
                   const CriticalPattern* critical);

  /// Drops the messages `critical` marks (and every text).
  /// REQUIRES: Gather was called; the store's lock is not held.
  void Match(const CriticalPattern* critical);

  /// Adds to `seenKeys` (the list as read again) the messages kept that are
  /// still in the store (none below `firstKey`, its oldest message key now)
  /// and not yet in it. Returns those added, ascending.
  std::vector<std::string> Apply(SeenKeys* seenKeys, const std::string& firstKey) const;

  bool gathered() const { return gathered_; }
  const std::string& upTo() const { return upTo_; }

 private:
  struct Candidate {
    std::string key;
    std::string text;
    bool judged;  // whether the critical expression's verdict is known
  };
  std::string upTo_;
  std::vector<Candidate> candidates_;  // ascending
  bool gathered_ = false;
};

}  // namespace heraldix

#endif  // HERALDIX_PAGE_MARK_ALL_H_
