#include "page/notification_table.h"

#include <algorithm>
#include <cstring>

#include "page/page_text.h"
#include "store/message_key.h"
#include "store/message_store.h"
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

void AddMessageRows(const std::vector<ViewRow>& rows, NotificationTable* table) {
  for (const ViewRow& row : rows) AddMessageRow(row.key, row.text, table);
}

void RowChooser::Offer(std::string_view key, std::string_view record, std::string_view text) {
  const bool heard = seenKeys_.ContainsAscending(key, &hint_);
  std::deque<ChosenRow>& rows = heard ? heardRows_ : newRows_;
  const std::size_t most = heard ? kMaxSeenRows : kMaxNewRows;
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
  olderBytes_ += row.text.size() + record.size();
  older_.push_back(ViewRow{std::string(record.substr(0, strnlen(record.data(), record.size()))),
                           std::move(row.text), false, row.order});
  if (olderBytes_ <= kOlderTextBudget) return;
  // Only a store of many megabytes of unheard texts comes here: the texts are
  // matched now, under the lock, in time linear in what was kept.
  olderBytes_ = 0;
  std::vector<ViewRow> marked;
  for (ViewRow& kept : older_) {
    if (!critical_->Marks(kept.text)) continue;
    olderBytes_ += kept.text.size() + kept.key.size();
    marked.push_back(std::move(kept));
  }
  older_ = std::move(marked);
}

std::vector<ViewRow> RowChooser::OlderUnheard() const {
  return std::vector<ViewRow>(older_.rbegin(), older_.rend());
}

std::vector<ChosenRow> RowChooser::Chosen() const {
  std::vector<ChosenRow> rows;
  rows.reserve(heardRows_.size() + newRows_.size());
  auto heard = heardRows_.rbegin();
  auto fresh = newRows_.rbegin();
  while (heard != heardRows_.rend() || fresh != newRows_.rend()) {
    const bool takeHeard =
        fresh == newRows_.rend() || (heard != heardRows_.rend() && heard->order > fresh->order);
    rows.push_back(takeHeard ? *heard++ : *fresh++);
    rows.back().key =
        rows.back().record.substr(0, strnlen(rows.back().record.data(), rows.back().record.size()));
  }
  return rows;
}

namespace {

// Room for a few hundred records per call; grown when one record needs more.
constexpr std::size_t kBulkBytes = 256 * 1024;

std::string_view TextOf(const char* data, std::size_t size) {
  return std::string_view(data, strnlen(data, size));
}

bool IsDigitKey(std::string_view key) {
  for (char c : key) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Offers every message key of `store`, oldest first, to `chooser`. Reads the
// records in bulk: one call per buffer instead of one per record.
void OfferEveryKey(Db& store, RowChooser* chooser) {
  StoreCursor cursor(store);
  std::vector<char> buffer(kBulkBytes);
  Dbt key;
  Dbt bulk;
  bulk.set_flags(DB_DBT_USERMEM);
  for (;;) {
    bulk.set_data(buffer.data());
    bulk.set_ulen(static_cast<u_int32_t>(buffer.size()));
    int result;
    try {
      result = cursor.Get(&key, &bulk, DB_MULTIPLE_KEY | DB_NEXT);
    } catch (const DbMemoryException&) {
      // One record (a long seen list) is larger than the buffer.
      const std::size_t needed = (bulk.get_size() / 1024 + 2) * 1024;
      buffer.resize(std::max(needed, buffer.size() * 2));
      continue;
    }
    if (result != 0) return;
    DbMultipleKeyDataIterator records(bulk);
    Dbt recordKey;
    Dbt recordValue;
    while (records.next(recordKey, recordValue)) {
      const char* data = static_cast<const char*>(recordKey.get_data());
      const std::string_view keyText = TextOf(data, recordKey.get_size());
      if (IsDigitKey(keyText))
        chooser->Offer(keyText, std::string_view(data, recordKey.get_size()),
                       TextOf(static_cast<const char*>(recordValue.get_data()),
                              recordValue.get_size()));
    }
  }
}

}  // namespace

bool CollectMessages(Db& store, const SeenKeys& seenKeys, const CriticalPattern* keepOlderFor,
                     CollectedRows* collected, std::string* error) {
  try {
    RowChooser chooser(seenKeys);
    chooser.KeepOlderUnheard(keepOlderFor);
    OfferEveryKey(store, &chooser);
    collected->unheardCount = chooser.unheard();
    collected->olderUnheard = chooser.OlderUnheard();
    for (const ChosenRow& row : chooser.Chosen()) {
      Dbt keyRecord(const_cast<char*>(row.record.data()),
                    static_cast<u_int32_t>(row.record.size()));
      Dbt value;
      if (store.get(nullptr, &keyRecord, &value, 0) != 0) continue;
      collected->rows.push_back(ViewRow{row.key, RecordText(value), row.heard, row.order});
    }
    return true;
  } catch (const DbException& exception) {
    *error = exception.what();
    return false;
  }
}

bool WalkMessages(Db& store, NotificationTable* table, std::string* error) {
  CollectedRows collected;
  if (!CollectMessages(store, table->seenKeys, nullptr, &collected, error)) return false;
  table->unheardCount = collected.unheardCount;
  AddMessageRows(collected.rows, table);
  return true;
}

}  // namespace heraldix
