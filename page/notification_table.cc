#include "page/notification_table.h"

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

bool RowChooser::Offer(const std::string& key) {
  const bool heard = seenKeys_.Contains(key);
  const bool chosen = heard ? heard_++ < kMaxSeenRows : unheard_++ < kMaxNewRows;
  if (chosen) chosen_.push_back(key);
  return chosen;
}

bool WalkMessages(Db& store, NotificationTable* table, std::string* error) {
  try {
    RowChooser chooser(table->seenKeys);
    std::vector<std::string> chosenRecords;  // their keys as stored, for the texts
    {
      StoreCursor cursor(store);
      Dbt key;
      // Keys only: neither seen lists, which can be large, nor the texts of
      // messages that are not shown are read.
      Dbt nothing;
      nothing.set_flags(DB_DBT_PARTIAL);
      nothing.set_dlen(0);
      while (cursor.Get(&key, &nothing, DB_PREV) == 0) {
        const std::string keyText = RecordText(key);
        if (IsMessageKey(keyText) && chooser.Offer(keyText)) {
          chosenRecords.emplace_back(static_cast<const char*>(key.get_data()), key.get_size());
        }
      }
    }
    table->unheardCount = chooser.unheard();
    for (std::size_t i = 0; i < chosenRecords.size(); ++i) {
      Dbt keyRecord(chosenRecords[i].data(), static_cast<u_int32_t>(chosenRecords[i].size()));
      Dbt value;
      if (store.get(nullptr, &keyRecord, &value, 0) != 0) continue;
      AddMessageRow(chooser.chosen()[i], RecordText(value), table);
    }
    return true;
  } catch (const DbException& exception) {
    *error = exception.what();
    return false;
  }
}

}  // namespace heraldix
