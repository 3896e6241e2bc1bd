#ifndef HERALDIX_PAGE_HISTORY_VIEW_H_
#define HERALDIX_PAGE_HISTORY_VIEW_H_

// The view of older notifications: the messages below a key, newest first,
// optionally only those whose text holds a search text ("older=KEY",
// "find=TEXT"). It reads a bounded stretch of the store per request and names
// where the next request goes on; it marks, claims and waits for nothing.

#include <string>
#include <string_view>
#include <vector>

#include "page/notification_table.h"
#include "page/seen_list.h"
#include "store/store_records.h"

namespace heraldix {

/// The most rows one view of older notifications shows.
constexpr int kMaxHistoryRows = 100;
/// The most messages one such view reads from the store (under its lock).
constexpr int kMaxHistoryScan = 20000;
/// The longest search text, in bytes after form decoding.
constexpr std::size_t kMaxFindBytes = 200;

/// What the browser asked for.
struct HistoryQuery {
  std::string older;  // rows are below this key
  std::string find;   // "" matches every message
};

/// Judges the fields "older" and "find" of `formInput`. Returns false, with
/// one English sentence in `*reason`, when they are malformed.
/// REQUIRES: "older" was sent.
bool ParseHistoryQuery(std::string_view formInput, HistoryQuery* query, std::string* reason);

/// Whether `text` holds `find`, ASCII letters compared without case and
/// every other byte as it is.
bool HoldsText(std::string_view text, std::string_view find);

/// The rows a view of older notifications shows.
struct HistoryRows {
  std::vector<ViewRow> rows;  // newest first
  /// The key the next request passes as "older"; "" when the oldest
  /// message was read.
  std::string older;
  int scanned = 0;  // messages read
};

/// Reads the messages below `query.older`, newest first, until
/// kMaxHistoryRows match or `scanBound` were read. Store failures are thrown
/// as StoreFailure.
/// REQUIRES: the caller holds the store's lock.
HistoryRows CollectHistory(StoreRecords& store, const SeenKeys& seenKeys, const HistoryQuery& query,
                           int scanBound = kMaxHistoryScan);

/// The script lines of `history`: each row's key, in table order, followed
/// by a line naming it heard when it is, then the key to go on from.
std::string HistoryScript(const HistoryRows& history);

/// The table rows of `history`: heard ones grey, the others white.
std::string HistoryTable(const HistoryRows& history);

}  // namespace heraldix

#endif  // HERALDIX_PAGE_HISTORY_VIEW_H_
