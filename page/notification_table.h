#ifndef HERALDIX_PAGE_NOTIFICATION_TABLE_H_
#define HERALDIX_PAGE_NOTIFICATION_TABLE_H_

// The page's table rows and speech lines. The walk looks at every key of the
// store, newest first and without reading values, counts the messages the
// user has not heard and chooses the rows to show; only their texts are read.

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "page/critical_pattern.h"
#include "page/seen_list.h"
#include "store/store_records.h"

namespace heraldix {

/// The most announced (grey) rows a page shows: the newest ones.
constexpr int kMaxSeenRows = 101;
/// The most new rows a page shows: the newest of the unheard messages,
/// wherever they lie in the store; the rest wait for a later view.
constexpr int kMaxNewRows = 100;

/// What one page view collects.
struct NotificationTable {
  std::string tableRows;
  std::string speechScript;
  SeenKeys seenKeys;
  int newCount = 0;
  int seenCount = 0;
  /// Every message of the store not in seenKeys when the walk began.
  int unheardCount = 0;
  /// The keys of the new rows shown, newest first.
  std::vector<std::string> newKeys;
  /// Whether the new messages shown count as announced (are added to seenKeys).
  bool marksNew = true;
  /// Whether each new message's speech lines are preceded by a line naming its key.
  bool namesKeys = false;
  /// With namesKeys: lines that follow a new message's key line (given its
  /// key and text); none when unset.
  std::function<std::string(const std::string&, const std::string&)> keyNotes;
};

/// Appends the row of message `keyText` with `messageText`: grey when already
/// announced; otherwise white, with its speech and pause lines (after a key
/// line and its notes when `namesKeys`), and, when `marksNew`, marks it announced.
void AddMessageRow(const std::string& keyText, const std::string& messageText,
                   NotificationTable* table);

/// The table row of message `keyText` with `messageText`: grey when `heard`.
std::string MessageRowMarkup(const std::string& keyText, const std::string& messageText, bool heard);

/// Appends the rows of `rows` (newest first) as AddMessageRow does.
struct ViewRow;
void AddMessageRows(const std::vector<ViewRow>& rows, NotificationTable* table);

/// One row a view shows.
struct ChosenRow {
  std::string key;     // the message key
  std::string record;  // the key as stored, to fetch the text with
  bool heard = false;
  long order = 0;  // its place in the walk, oldest first
  std::string text;  // with older unheard kept: the message's text
};

/// A message a view shows, as read under the store's lock.
struct ViewRow {
  std::string key;
  std::string text;
  bool heard = false;
  long order = 0;  // its place in the walk, oldest first
};

/// What a walk read under the store's lock: the page is made of it later,
/// once the lock is given back.
struct CollectedRows {
  /// The rows RowChooser chose, newest first, with their whole texts.
  std::vector<ViewRow> rows;
  /// When asked for: the unheard messages older than the newest kMaxNewRows,
  /// newest first, with their texts.
  std::vector<ViewRow> olderUnheard;
  /// Every message of the store not in the seen list.
  int unheardCount = 0;
};

/// Chooses the rows of a view from message keys offered oldest first, in
/// ascending key order.
class RowChooser {
 public:
  explicit RowChooser(const SeenKeys& seenKeys) : seenKeys_(seenKeys) {}
  /// Keeps the unheard messages older than the shown ones too, with their
  /// texts. Should the texts kept pass kOlderTextBudget, only those
  /// `critical` marks are kept from then on.
  void KeepOlderUnheard(const CriticalPattern* critical) { critical_ = critical; }
  /// Takes the next newer message key `key`, stored as `record`, with text `text`.
  void Offer(std::string_view key, std::string_view record, std::string_view text = {});
  /// The rows chosen, newest first: the newest kMaxNewRows unheard and the
  /// newest kMaxSeenRows heard ones.
  std::vector<ChosenRow> Chosen() const;
  /// With KeepOlderUnheard: the unheard messages older than the chosen ones,
  /// newest first, handed over (none are kept).
  std::vector<ViewRow> TakeOlderUnheard();
  /// How many of the offered keys were not heard.
  int unheard() const { return unheard_; }

  /// What the kept older texts may take before they are thinned out.
  static constexpr std::size_t kOlderTextBudget = 16 << 20;

 private:
  void KeepOlder(ChosenRow row);

  const SeenKeys& seenKeys_;
  const CriticalPattern* critical_ = nullptr;
  std::deque<ChosenRow> heardRows_;
  std::deque<ChosenRow> newRows_;
  std::vector<ViewRow> older_;  // oldest first
  std::size_t olderBytes_ = 0;
  std::size_t hint_ = 0;
  int unheard_ = 0;
  long offered_ = 0;
};

/// Walks every message of `store` in key order (in bulk: a buffer of records
/// per call, no text kept), counts the unheard messages and
/// adds the rows RowChooser chooses, newest first. Returns false, with the
/// library's text in `*error`, when the store fails.
bool WalkMessages(StoreRecords& store, NotificationTable* table, std::string* error);

/// Walks `store` like WalkMessages but only reads: the chosen rows with their
/// texts and, when `keepOlderFor` is set, the older unheard messages (see
/// RowChooser::KeepOlderUnheard); `observe`, when set, is shown every
/// message too. Returns false, with the library's text in `*error`, when the
/// store fails.
bool CollectMessages(StoreRecords& store, const SeenKeys& seenKeys, const CriticalPattern* keepOlderFor,
                     CollectedRows* collected, std::string* error,
                     const std::function<void(const MessageRecord&)>& observe = nullptr);

}  // namespace heraldix

#endif  // HERALDIX_PAGE_NOTIFICATION_TABLE_H_
