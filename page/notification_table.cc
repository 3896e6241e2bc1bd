/*
 * Turns stored messages into table rows and speech lines. CollectMessages offers each message,
 * oldest first, to a RowChooser, which keeps one bounded window of heard rows and one of unheard
 * rows, and then fetches the texts of the chosen ones. WalkMessages hands these to AddMessageRow,
 * which appends to the NotificationTable and, with marksNew, adds to its seen list. The chooser
 * reads that same list by reference, so collecting must be over before a row is added.
 */
#include "page/notification_table.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "page/page_text.h"
#include "store/message_key.h"
#include "store/timestamp.h"

namespace heraldix {

namespace {

const char kCellFont[] = "<!--mstheme--><font face=\"verdana, arial, helvetica\">";
const char kCellEnd[] = "<!--mstheme--></font></td>\n";

std::string NewRow(const std::string& when, const std::string& text) {
  return std::string("<tr>\n<td width=\"23%\">") + kCellFont + MarkupText(when) + kCellEnd +
         "  <td width=\"77%\">" + kCellFont + MarkupText(text) + kCellEnd + "</tr>\n\n";
}

std::string SeenRow(const std::string& when, const std::string& text) {
  return std::string("<tr>\n<td width=\"23%\" bgcolor=\"#C0C0C0\">") + kCellFont +
         MarkupText(when) + kCellEnd + "<td width=\"77%\" bgcolor=\"#C0C0C0\">" + kCellFont +
         MarkupText(text) + kCellEnd + "</tr>\n\n";
}

std::string SpeechLines(const std::string& keyText, const std::string& text) {
  return "\tC.Speak \"" + SpeechText(SpokenTimestamp(keyText)) + ". " + SpeechText(text) + "\"\n" +
         "\tC.Speak \"\\pau=1000\\\"\n";
}

}  // namespace

void AddMessageRow(const std::string& keyText, const std::string& messageText,
                   NotificationTable* table) {
  const std::string when = ListTimestamp(keyText);
  // The list is asked before the insert at the end, so with marksNew a key given twice comes out
  // white and spoken first, then grey and silent.
  if (table->seenKeys.Contains(keyText)) {
    table->tableRows += SeenRow(when, messageText);
    ++table->seenCount;
    return;
  }
  ++table->newCount;
  table->newKeys.push_back(keyText);
  if (table->namesKeys) {
    table->speechScript += "\tC.Key \"" + keyText + "\"\n";
    if (table->keyNotes) table->speechScript += table->keyNotes(keyText, messageText);
  }
  table->speechScript += SpeechLines(keyText, messageText);
  table->tableRows += NewRow(when, messageText);
  if (table->marksNew) table->seenKeys.Insert(keyText);
}

std::string MessageRowMarkup(const std::string& keyText, const std::string& messageText, bool heard) {
  const std::string when = ListTimestamp(keyText);
  return heard ? SeenRow(when, messageText) : NewRow(when, messageText);
}

void AddMessageRows(const std::vector<ViewRow>& rows, NotificationTable* table) {
  for (const ViewRow& row : rows) AddMessageRow(row.key, row.text, table);
}

void RowChooser::Offer(std::string_view key, std::string_view record, std::string_view text) {
  const bool heard = seenKeys_.ContainsAscending(key, &hint_);
  std::deque<ChosenRow>& rows = heard ? heardRows_ : newRows_;
  const std::size_t most = heard ? kMaxSeenRows : kMaxNewRows;
  // A full window drops its oldest row before taking the new one: of 1000 unheard messages, orders
  // 0 to 899 pass through and 900 to 999 remain. Only a dropped unheard row can go on to
  // KeepOlder.
  if (rows.size() == most) {
    if (!heard && critical_ != nullptr) KeepOlder(std::move(rows.front()));
    rows.pop_front();
  }
  // The key is taken from the record only for the rows finally shown.
  rows.push_back(ChosenRow{std::string(), std::string(record), heard, offered_++, std::string()});
  if (!heard) {
    ++unheard_;
    if (critical_ != nullptr) rows.back().text = std::string(text);
  }
}

void RowChooser::KeepOlder(ChosenRow row) {
  const std::string_view record(row.record);
  // Counted before row.text is moved away below; `record` still points into row.record, which
  // stays in place.
  olderBytes_ += row.text.size() + record.size();
  older_.push_back(ViewRow{std::string(record.substr(0, strnlen(record.data(), record.size()))),
                           std::move(row.text), false, row.order});
  if (olderBytes_ <= kOlderTextBudget) return;
  // Only a store of many megabytes of unheard texts comes here: the texts are
  // matched now, under the lock, in time linear in what was kept.
  olderBytes_ = 0;
  std::vector<ViewRow> marked;
  // Thinning keeps the order, and counting restarts from what survives, so ordinary texts may
  // gather again until the budget is passed once more.
  for (ViewRow& kept : older_) {
    if (!critical_->Marks(kept.text)) continue;
    olderBytes_ += kept.text.size() + kept.key.size();
    marked.push_back(std::move(kept));
  }
  older_ = std::move(marked);
}

std::vector<ViewRow> RowChooser::TakeOlderUnheard() {
  std::reverse(older_.begin(), older_.end());
  olderBytes_ = 0;
  return std::move(older_);
}

std::vector<ChosenRow> RowChooser::Chosen() const {
  std::vector<ChosenRow> rows;
  rows.reserve(heardRows_.size() + newRows_.size());
  auto heard = heardRows_.rbegin();
  auto fresh = newRows_.rbegin();
  // Merges both windows from their newest ends by order, which no two rows share: heard rows 5 and
  // 2 with unheard row 4 come out as 5, 4, 2. Once one window is used up, the other supplies the
  // rest.
  while (heard != heardRows_.rend() || fresh != newRows_.rend()) {
    const bool takeHeard =
        fresh == newRows_.rend() || (heard != heardRows_.rend() && heard->order > fresh->order);
    rows.push_back(takeHeard ? *heard++ : *fresh++);
    // The key ends at the record's first NUL byte, or is the whole record when there is none.
    rows.back().key =
        rows.back().record.substr(0, strnlen(rows.back().record.data(), rows.back().record.size()));
  }
  return rows;
}

bool CollectMessages(StoreRecords& store, const SeenKeys& seenKeys, const CriticalPattern* keepOlderFor,
                     CollectedRows* collected, std::string* error,
                     const std::function<void(const MessageRecord&)>& observe) {
  try {
    RowChooser chooser(seenKeys);
    chooser.KeepOlderUnheard(keepOlderFor);
    store.ForEachMessage([&chooser, &observe](const MessageRecord& message) {
      chooser.Offer(message.key, message.storedKey, message.text);
      if (observe) observe(message);
    });
    collected->unheardCount = chooser.unheard();
    collected->olderUnheard = chooser.TakeOlderUnheard();
    for (const ChosenRow& row : chooser.Chosen()) {
      std::optional<std::string> text = store.MessageText(row.record);
      // A row whose text the store does not return is left out but stays in unheardCount, so fewer
      // rows than chosen may come back.
      if (!text) continue;
      collected->rows.push_back(ViewRow{row.key, std::move(*text), row.heard, row.order});
    }
    return true;
  } catch (const StoreFailure& exception) {
    *error = exception.what();
    return false;
  }
}

bool WalkMessages(StoreRecords& store, NotificationTable* table, std::string* error) {
  CollectedRows collected;
  // A failure leaves the table untouched. The count is taken against the seen list as it was
  // before AddMessageRows marks the shown messages.
  if (!CollectMessages(store, table->seenKeys, nullptr, &collected, error)) return false;
  table->unheardCount = collected.unheardCount;
  AddMessageRows(collected.rows, table);
  return true;
}

}  // namespace heraldix
