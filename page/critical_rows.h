#ifndef HERALDIX_PAGE_CRITICAL_ROWS_H_
#define HERALDIX_PAGE_CRITICAL_ROWS_H_

// No critical message is hidden: a view shows the newest kMaxNewRows unheard
// messages, and besides them the critical ones among the older unheard, so
// that a storm of ordinary events never buries an alarm.

#include <map>
#include <string>
#include <vector>

#include "page/critical_pattern.h"
#include "page/notification_table.h"
#include "store/team_ack_store.h"

namespace heraldix {

/// The most older critical messages a view adds to its rows.
constexpr int kMaxOlderCriticalRows = 100;

/// The critical messages among a view's older unheard ones.
struct OlderCritical {
  /// The newest kMaxOlderCriticalRows, newest first.
  std::vector<ViewRow> rows;
  /// All of them.
  int count = 0;
};

/// Chooses, from `older` (newest first), the messages `pattern` marks and
/// that are not in `teamAcks` (acknowledged: no longer waiting).
OlderCritical ChooseOlderCritical(const std::vector<ViewRow>& older, const CriticalPattern& pattern,
                                  const std::map<std::string, TeamAck>& teamAcks);

/// Merges `extra` into `rows`, both newest first, by their place in the walk.
void MergeRows(std::vector<ViewRow>* rows, std::vector<ViewRow> extra);

}  // namespace heraldix

#endif  // HERALDIX_PAGE_CRITICAL_ROWS_H_
