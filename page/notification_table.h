#ifndef HERALDIX_PAGE_NOTIFICATION_TABLE_H_
#define HERALDIX_PAGE_NOTIFICATION_TABLE_H_

// The page's table rows and speech lines, built by walking the store from the
// newest message back.

#include <db_cxx.h>

#include <string>

#include "page/seen_list.h"

namespace heraldix {

/// After this many announced (grey) rows the walk stops, older ones unshown.
constexpr int kMaxSeenRows = 101;

/// What one page view collects.
struct NotificationTable {
  std::string tableRows;
  std::string speechScript;
  SeenKeys seenKeys;
  int newCount = 0;
  int seenCount = 0;
  /// Whether the new messages shown count as announced (are added to seenKeys).
  bool marksNew = true;
  /// Whether each new message's speech lines are preceded by a line naming its key.
  bool namesKeys = false;
};

/// Appends the row of message `keyText` with `messageText`: grey when already
/// announced; otherwise white, with its speech and pause lines (after a key
/// line when `namesKeys`), and, when `marksNew`, marks it announced.
void AddMessageRow(const std::string& keyText, const std::string& messageText,
                   NotificationTable* table);

/// Walks `store` newest first, adding a row for every message until the
/// kMaxSeenRows-th grey row. Returns false, with the library's text in
/// `*error`, when the store fails; what was collected so far stays.
bool WalkMessages(Db& store, NotificationTable* table, std::string* error);

}  // namespace heraldix

#endif  // HERALDIX_PAGE_NOTIFICATION_TABLE_H_
