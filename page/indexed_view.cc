/*
 * Builds a user's view from a stored record of heard and unheard keys, falling back to a walk of
 * the store that also makes a fresh record. Load comes first, Acknowledge then moves newly heard
 * keys, and Collect or UnheardUpTo takes in later messages before answering. Critical verdicts can
 * be noted after Collect and written by StoreNotes under a lock taken again. The steps share
 * `record_`, the working copy, and `stored_`, the bytes last known to be in the index. Index
 * failures are only reported; store failures end the collection.
 */
#include "page/indexed_view.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "store/message_key.h"

namespace heraldix {

namespace {

// The leading digits of a message key that are read as its seconds.
constexpr std::size_t kSecondsDigits = 10;

void ReportIndexFailure(const char* what) {
  std::fprintf(stderr, "Heraldix view index: %s\n", what);
  std::fflush(stderr);
}

// The key a message's record is stored under.
std::string StoredKeyOf(const std::string& key) { return key + std::string(1, '\0'); }

bool LessKey(const IndexedKey& entry, const std::string& key) { return entry.key < key; }

bool HasUnheard(const std::vector<IndexedKey>& unheard, const std::string& key) {
  auto found = std::lower_bound(unheard.begin(), unheard.end(), key, LessKey);
  return found != unheard.end() && found->key == key;
}

// Adds `key` to the ascending `heard` keys, keeping the newest kIndexedHeardKeys.
void AddHeard(std::vector<std::string>* heard, const std::string& key) {
  // Does not look for duplicates, so callers pass only keys not yet kept. When the list is full, a
  // key older than all the others lands in front and is dropped again at once.
  heard->insert(std::upper_bound(heard->begin(), heard->end(), key), key);
  if (heard->size() > kIndexedHeardKeys) heard->erase(heard->begin());
}

// Where a view looks again for messages added out of order below `highKey`.
std::string RecheckFrom(const std::string& highKey) {
  // Also covers a record without any message; every key sorts at or after "", so the whole store
  // is looked at again.
  if (highKey.size() < kSecondsDigits) return "";
  const unsigned long seconds = std::strtoul(highKey.substr(0, kSecondsDigits).c_str(), nullptr, 10);
  // A start of fewer digits would sort after the keys it should precede.
  if (seconds < 1000000000UL + kIndexRecheckSeconds) return "";
  // For a key starting 1765900199 the look back starts at second 1765899899.
  return FormatMessageKey(seconds - kIndexRecheckSeconds, 0);
}

// Builds a fresh record from a full walk, oldest message first.
class RecordBuilder {
 public:
  explicit RecordBuilder(const SeenKeys& seenKeys) : seenKeys_(seenKeys) {}

  // Relies on ascending calls: the first key becomes `firstKey`, the latest `highKey`, and
  // appending alone keeps both lists sorted.
  void Offer(const MessageRecord& message) {
    // A key stored with more than its NUL cannot be fetched by its text.
    if (message.storedKey.size() != message.key.size() + 1) plain_ = false;
    const std::string key(message.key);
    if (record_.firstKey.empty()) record_.firstKey = key;
    record_.highKey = key;
    if (seenKeys_.ContainsAscending(message.key, &hint_)) {
      record_.heard.push_back(key);
      // Trimming waits until the list exceeds twice the limit, so the cost of shifting it is
      // spread over many messages; Take makes the final cut.
      if (record_.heard.size() > 2 * kIndexedHeardKeys)
        record_.heard.erase(record_.heard.begin(), record_.heard.end() - kIndexedHeardKeys);
    } else {
      record_.unheard.push_back(IndexedKey{key, CriticalFlag::kUnknown});
    }
  }

  // The record, or nullopt when the store holds keys it cannot name.
  std::optional<ViewIndexRecord> Take() {
    if (!plain_) return std::nullopt;
    if (record_.heard.size() > kIndexedHeardKeys)
      record_.heard.erase(record_.heard.begin(), record_.heard.end() - kIndexedHeardKeys);
    // Moves the record out, so Take is good for one call.
    return std::move(record_);
  }

 private:
  const SeenKeys& seenKeys_;
  std::size_t hint_ = 0;
  bool plain_ = true;
  ViewIndexRecord record_;
};

// One message a view reads from the record.
struct Pick {
  // Points into the record's own lists, which must not change while picks are in use.
  const std::string* key;
  bool heard;
  bool older;  // an unheard message older than the rows shown
};

}  // namespace

IndexedView::IndexedView(std::string listKey, std::string criticalExpression)
    : listKey_(std::move(listKey)), critical_(std::move(criticalExpression)) {}

void IndexedView::Load(StoreRecords& store, SeenListStamp seen) {
  seen_ = seen;
  record_.reset();
  try {
    std::unique_ptr<ViewIndexStore> index = store.OpenViewIndex(false);
    if (!index->isOpen()) return;
    if (std::optional<std::string> value = index->Read(listKey_)) {
      record_ = ParseViewIndexRecord(*value);
      if (record_) stored_ = std::move(*value);
    }
  } catch (const std::exception& exception) {
    ReportIndexFailure(exception.what());
  }
  // Must happen before Acknowledge, which puts the new stamp on whatever record is left and would
  // make an outdated one look current.
  if (record_ && !(record_->seen == seen_)) record_.reset();
}

void IndexedView::Forget() {
  record_.reset();
  changed_ = true;
}

void IndexedView::Acknowledge(const std::vector<std::string>& keys, SeenListStamp seen) {
  // Kept even without a record, because CollectByWalk stamps the fresh one with it.
  seen_ = seen;
  if (!record_) return;
  record_->seen = seen;
  changed_ = true;
  // The keys the record covers, ascending; the next walk meets the others.
  std::vector<std::string> covered;
  for (const std::string& key : keys) {
    if (key <= record_->highKey) covered.push_back(key);
  }
  if (!std::is_sorted(covered.begin(), covered.end())) std::sort(covered.begin(), covered.end());
  // A repeated key would stop the pass below: with 5, 5 against unheard 5, 7, the second 5 finds
  // no partner and the record would be dropped for nothing.
  covered.erase(std::unique(covered.begin(), covered.end()), covered.end());
  // Both are ascending: one pass drops the covered keys from the unheard ones.
  std::vector<IndexedKey> kept;
  kept.reserve(record_->unheard.size());
  auto next = covered.begin();
  for (IndexedKey& entry : record_->unheard) {
    // The covered key is missing from the unheard ones. With covered 3, 6 and unheard 3, 5, 7, 3
    // is dropped, 5 is kept and 6 stops at 7. Entries already moved out do no harm, as the record
    // is then forgotten.
    if (next != covered.end() && *next < entry.key) break;
    if (next != covered.end() && *next == entry.key) {
      ++next;
    } else {
      kept.push_back(std::move(entry));
    }
  }
  if (next != covered.end()) {
    // Unheard yet unknown to the record (added below it): only a walk can tell.
    Forget();
    return;
  }
  record_->unheard = std::move(kept);
  // Only the newest of them can be among the heard keys kept.
  const std::size_t from =
      covered.size() > kIndexedHeardKeys ? covered.size() - kIndexedHeardKeys : 0;
  for (std::size_t i = from; i < covered.size(); ++i) AddHeard(&record_->heard, covered[i]);
}

bool IndexedView::Collect(StoreRecords& store, const SeenKeys& seenKeys,
                          const CriticalPattern* keepOlderFor, CollectedRows* collected,
                          std::string* error) {
  try {
    if (RecordMatches(store)) {
      // Filled apart from `*collected`, so rows gathered before a misfit shows up do not mix with
      // those of the walk.
      CollectedRows fromRecord;
      if (CollectFromRecord(store, seenKeys, keepOlderFor, &fromRecord)) {
        *collected = std::move(fromRecord);
        use_ = IndexUse::kFromIndex;
        return true;
      }
    }
  } catch (const StoreFailure& failure) {
    *error = failure.what();
    return false;
  }
  return CollectByWalk(store, seenKeys, keepOlderFor, collected, error);
}

// Comparing the first key catches deletions at the old end of the store. A message missing further
// up shows only when CollectFromRecord asks for its text.
bool IndexedView::RecordMatches(StoreRecords& store) const {
  return record_ && record_->critical == critical_ && record_->seen == seen_ &&
         record_->firstKey == store.FirstMessageKey();
}

bool IndexedView::UnheardUpTo(StoreRecords& store, const SeenKeys& seenKeys,
                              const std::string& upTo, std::vector<IndexedKey>* unheard) {
  if (!RecordMatches(store)) return false;
  if (!TakeNewMessages(store, seenKeys)) {
    // The failed attempt may already have added heard keys, so the record cannot be used again.
    Forget();
    return false;
  }
  const std::vector<IndexedKey>& known = record_->unheard;
  // Finds the first entry above `upTo`, so `upTo` itself is included: of 1, 3, 4, a limit of 3
  // gives 1 and 3.
  auto end = std::upper_bound(
      known.begin(), known.end(), upTo,
      [](const std::string& key, const IndexedKey& entry) { return key < entry.key; });
  unheard->assign(known.begin(), end);
  return true;
}

bool IndexedView::CollectByWalk(StoreRecords& store, const SeenKeys& seenKeys,
                                const CriticalPattern* keepOlderFor, CollectedRows* collected,
                                std::string* error) {
  use_ = IndexUse::kFullWalk;
  changed_ = true;
  RecordBuilder builder(seenKeys);
  // One pass serves both the rows and the new record. If it fails, `record_` and the index stay as
  // they were.
  if (!CollectMessages(store, seenKeys, keepOlderFor, collected, error,
                       [&builder](const MessageRecord& message) { builder.Offer(message); }))
    return false;
  record_ = builder.Take();
  if (record_) {
    record_->seen = seen_;
    record_->critical = critical_;
  }
  Store(store);
  return true;
}

bool IndexedView::TakeNewMessages(StoreRecords& store, const SeenKeys& seenKeys) {
  ViewIndexRecord& record = *record_;
  // The old boundary, which separates keys to check from keys to add throughout the walk.
  const std::string highKey = record.highKey;
  bool fits = true;
  std::vector<IndexedKey> newUnheard;
  std::string newest = highKey;
  store.ForEachMessageKeyFrom(RecheckFrom(highKey), [&](std::string_view keyView, bool plain) {
    const std::string key(keyView);
    const bool heard = seenKeys.Contains(key);
    if (!plain) {
      fits = false;
    } else if (highKey.empty() || key > highKey) {
      if (heard) {
        // Changes the record before the walk is known to fit, so after a false return callers must
        // drop or replace it.
        AddHeard(&record.heard, key);
      } else {
        newUnheard.push_back(IndexedKey{key, CriticalFlag::kUnknown});
      }
      newest = key;
    } else if (!heard) {
      // An unheard message the record lacks was added late, below what it covers.
      fits = HasUnheard(record.unheard, key);
    } else if (record.heard.size() < kIndexedHeardKeys || key > record.heard.front()) {
      // A heard message among the newest ones must be one of the record's.
      fits = std::binary_search(record.heard.begin(), record.heard.end(), key);
    }
    return fits;
  });
  if (!fits) return false;
  if (newest != highKey) changed_ = true;
  // Every new key is above the old `highKey` and they came in ascending order, so appending keeps
  // the list sorted for the binary searches.
  record.unheard.insert(record.unheard.end(), std::make_move_iterator(newUnheard.begin()),
                        std::make_move_iterator(newUnheard.end()));
  record.highKey = newest;
  return true;
}

bool IndexedView::CollectFromRecord(StoreRecords& store, const SeenKeys& seenKeys,
                                    const CriticalPattern* keepOlderFor, CollectedRows* collected) {
  if (!TakeNewMessages(store, seenKeys)) return false;
  const ViewIndexRecord& record = *record_;
  const std::size_t unheard = record.unheard.size();
  // With five unheard messages more than kMaxNewRows, indexes 0 to 4 are the older ones.
  const std::size_t shownFrom = unheard > kMaxNewRows ? unheard - kMaxNewRows : 0;
  std::vector<Pick> picks;
  for (const std::string& key : record.heard) picks.push_back(Pick{&key, true, false});
  for (std::size_t i = 0; i < unheard; ++i) {
    const IndexedKey& entry = record.unheard[i];
    const bool older = i < shownFrom;
    // Older messages with an unknown verdict stay in, because their text is needed to judge them.
    if (older && (keepOlderFor == nullptr || entry.flag == CriticalFlag::kNotMarked)) continue;
    picks.push_back(Pick{&entry.key, false, older});
  }
  std::sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) { return *a.key > *b.key; });
  // Rows are told apart by their place in key order, newest first.
  long order = static_cast<long>(picks.size());
  for (const Pick& pick : picks) {
    std::optional<std::string> text = store.MessageText(StoredKeyOf(*pick.key));
    if (!text) return false;  // gone: the record does not fit the store
    ViewRow row{*pick.key, std::move(*text), pick.heard, order--};
    (pick.older ? collected->olderUnheard : collected->rows).push_back(std::move(row));
  }
  // Counts all unheard messages, including older ones left out above.
  collected->unheardCount = static_cast<int>(unheard);
  if (changed_) Store(store);
  return true;
}

void IndexedView::Store(StoreRecords& store) {
  // Cleared first, so that after a failed write CriticalUnknown and StoreNotes treat the record as
  // not stored.
  stored_.clear();
  changed_ = false;
  try {
    std::unique_ptr<ViewIndexStore> index = store.OpenViewIndex(true);
    if (!record_) {
      // An old record left in place could be picked up by a later view.
      index->Erase(listKey_);
      return;
    }
    std::string value = FormatViewIndexRecord(*record_);
    index->Write(listKey_, value);
    stored_ = std::move(value);
  } catch (const std::exception& exception) {
    ReportIndexFailure(exception.what());
  }
}

bool IndexedView::CriticalUnknown(const std::string& key) const {
  // Without a stored record a verdict could not be saved, so none is asked for.
  if (!record_ || stored_.empty()) return false;
  auto found = std::lower_bound(record_->unheard.begin(), record_->unheard.end(), key, LessKey);
  return found != record_->unheard.end() && found->key == key && found->flag == CriticalFlag::kUnknown;
}

void IndexedView::NoteCritical(const std::string& key, bool marked) { notes_[key] = marked; }

void IndexedView::StoreNotes(StoreRecords& store) {
  if (notes_.empty() || !record_ || stored_.empty()) return;
  try {
    std::unique_ptr<ViewIndexStore> index = store.OpenViewIndex(false);
    // The lock was released in between, so another view may have written. Only identical bytes are
    // replaced; an absent record counts as different.
    if (!index->isOpen() || index->Read(listKey_) != stored_) return;
    for (IndexedKey& entry : record_->unheard) {
      auto note = notes_.find(entry.key);
      if (note != notes_.end())
        entry.flag = note->second ? CriticalFlag::kMarked : CriticalFlag::kNotMarked;
    }
    std::string value = FormatViewIndexRecord(*record_);
    index->Write(listKey_, value);
    stored_ = std::move(value);
    // Reached only after the write, so a failed one keeps the notes.
    notes_.clear();
  } catch (const std::exception& exception) {
    ReportIndexFailure(exception.what());
  }
}

}  // namespace heraldix
