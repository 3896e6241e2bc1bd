/*
 * Picks the waiting critical messages out of the older ones and merges row lists by descending
 * order.
 */
#include "page/critical_rows.h"

#include <algorithm>
#include <iterator>

namespace heraldix {

OlderCritical ChooseOlderCritical(const std::vector<ViewRow>& older, const CriticalPattern& pattern,
                                  const std::map<std::string, TeamAck>& teamAcks) {
  OlderCritical chosen;
  for (const ViewRow& row : older) {
    if (teamAcks.count(row.key) != 0 || !pattern.Marks(row.text)) continue;
    // Counting goes on after the rows are full: 130 matches give a count of 130 and the first 100
    // rows.
    ++chosen.count;
    if (chosen.count <= kMaxOlderCriticalRows) chosen.rows.push_back(row);
  }
  return chosen;
}

void MergeRows(std::vector<ViewRow>* rows, std::vector<ViewRow> extra) {
  std::vector<ViewRow> merged;
  merged.reserve(rows->size() + extra.size());
  // Both inputs must already be sorted this way; on equal order, the row from `rows` comes first.
  std::merge(std::make_move_iterator(rows->begin()), std::make_move_iterator(rows->end()),
             std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()),
             std::back_inserter(merged),
             [](const ViewRow& a, const ViewRow& b) { return a.order > b.order; });
  *rows = std::move(merged);
}

}  // namespace heraldix
