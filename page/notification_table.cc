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
  if (table->namesKeys) table->speechScript += "\tC.Key \"" + keyText + "\"\n";
  table->speechScript += SpeechLines(keyText, messageText);
  table->tableRows += NewRow(when, messageText);
  if (table->marksNew) table->seenKeys.Insert(keyText);
}

bool WalkMessages(Db& store, NotificationTable* table, std::string* error) {
  try {
    StoreCursor cursor(store);
    Dbt key;
    // Step with an empty partial value: the walk passes seen lists, which can
    // be large, without reading them; a message's text is fetched on its own.
    Dbt nothing;
    nothing.set_flags(DB_DBT_PARTIAL);
    nothing.set_dlen(0);
    Dbt value;
    while (cursor.Get(&key, &nothing, DB_PREV) == 0) {
      const std::string keyText = RecordText(key);
      if (!IsMessageKey(keyText)) continue;
      Dbt currentKey;
      if (cursor.Get(&currentKey, &value, DB_CURRENT) != 0) break;
      AddMessageRow(keyText, RecordText(value), table);
      if (table->seenCount >= kMaxSeenRows) break;
    }
    return true;
  } catch (const DbException& exception) {
    *error = exception.what();
    return false;
  }
}

}  // namespace heraldix
