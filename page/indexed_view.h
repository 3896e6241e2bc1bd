#ifndef HERALDIX_PAGE_INDEXED_VIEW_H_
#define HERALDIX_PAGE_INDEXED_VIEW_H_

// The view that marks nothing, collected from the user's view index (see
// store/view_index.h) when its stamp matches the store: only the messages
// added since the record was written are walked, and only the texts the view
// needs are read. Anything that does not fit (a stamp that differs, a record
// that is missing or damaged, a message it names that is gone, a message
// added below what it covers) makes the view walk the whole store, exactly as
// without an index, and store a fresh record.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "page/critical_pattern.h"
#include "page/notification_table.h"
#include "page/seen_list.h"
#include "store/store_records.h"
#include "store/view_index.h"

namespace heraldix {

/// How far (seconds of message keys) before the newest key a record covers
/// a view looks again for messages added out of order (a clock set back).
constexpr unsigned long kIndexRecheckSeconds = 300;

/// How a view was collected.
enum class IndexUse {
  kNone,       // not yet
  kFromIndex,  // from the record and the messages added since
  kFullWalk,   // the whole store was walked
};

class IndexedView {
 public:
  /// For user `listKey`, whose view matches critical messages with
  /// `criticalExpression` ("" when none).
  IndexedView(std::string listKey, std::string criticalExpression);

  /// Reads the user's record. `seen` is the stamp of the seen list as read,
  /// before this view changes it. A database that fails is reported and
  /// leaves no record.
  /// REQUIRES: the caller holds the store's lock.
  void Load(StoreRecords& store, SeenListStamp seen);

  /// Notes that `keys`, all in the store and none in the seen list before,
  /// were added to it, and that it is now stored with stamp `seen`: they
  /// move to the record's heard keys.
  void Acknowledge(const std::vector<std::string>& keys, SeenListStamp seen);

  /// Collects what CollectMessages would for `seenKeys` (the stored list,
  /// after Acknowledge), from the record when it fits and by the full walk
  /// otherwise, and stores the record for what was collected. Older unheard
  /// messages the record knows `keepOlderFor` does not mark are left out.
  /// Returns false, with the library's text in `*error`, when the store fails.
  /// REQUIRES: Load was called; the caller holds the store's lock.
  bool Collect(StoreRecords& store, const SeenKeys& seenKeys, const CriticalPattern* keepOlderFor,
               CollectedRows* collected, std::string* error);

  /// The unheard messages whose key is `upTo` or below, with the verdicts
  /// the record holds, when the record fits the store (the messages added
  /// since it was written are taken in, as Collect does); false, leaving
  /// `*unheard` alone, when it does not. Store failures are thrown as
  /// StoreFailure.
  /// REQUIRES: Load was called; the caller holds the store's lock.
  bool UnheardUpTo(StoreRecords& store, const SeenKeys& seenKeys, const std::string& upTo,
                   std::vector<IndexedKey>* unheard);

  /// Whether the critical expression's verdict on unheard message `key` is
  /// not yet in the stored record.
  bool CriticalUnknown(const std::string& key) const;
  /// Notes the verdict on `key`, found once the lock was given back.
  void NoteCritical(const std::string& key, bool marked);
  /// Whether verdicts wait to be stored.
  bool HasNotes() const { return !notes_.empty(); }
  /// Stores the noted verdicts, unless the record changed since Collect
  /// stored it. A database that fails is reported; nothing else happens.
  /// REQUIRES: the caller holds the store's lock (taken again).
  void StoreNotes(StoreRecords& store);

  IndexUse use() const { return use_; }

 private:
  /// Whether the record was written for this store, seen list and expression.
  bool RecordMatches(StoreRecords& store) const;
  /// Reads only what was added since the record; false when it does not fit.
  bool CollectFromRecord(StoreRecords& store, const SeenKeys& seenKeys,
                         const CriticalPattern* keepOlderFor, CollectedRows* collected);
  /// Walks every message and makes a fresh record of what it found.
  bool CollectByWalk(StoreRecords& store, const SeenKeys& seenKeys,
                     const CriticalPattern* keepOlderFor, CollectedRows* collected, std::string* error);
  /// Takes in the messages after the record's newest key; false when one
  /// does not fit.
  bool TakeNewMessages(StoreRecords& store, const SeenKeys& seenKeys);
  /// Stores the record, or drops the stored one when there is none.
  void Store(StoreRecords& store);
  /// Drops the record: the view walks the store.
  void Forget();

  std::string listKey_;
  std::string critical_;
  SeenListStamp seen_;
  std::optional<ViewIndexRecord> record_;
  std::string stored_;  // the value stored (read or written), "" when none
  bool changed_ = false;  // the record differs from the one stored
  std::map<std::string, bool> notes_;
  IndexUse use_ = IndexUse::kNone;
};

}  // namespace heraldix

#endif  // HERALDIX_PAGE_INDEXED_VIEW_H_
