/*
 * Checks the form fields into a HistoryQuery, walks the store newest first from that query's key
 * within two limits, and renders the rows found as script lines and as table markup. The last key
 * read travels back in HistoryRows, so the next request can resume there. No state is kept between
 * requests.
 */
#include "page/history_view.h"

#include <algorithm>

#include "cgi/form_input.h"
#include "store/message_key.h"

namespace heraldix {

namespace {

// Plain range checks, independent of the locale: "Q" becomes "q", while bytes outside A to Z, such
// as those of a UTF-8 letter, pass unchanged.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameFolded(char a, char b) { return FoldAscii(a) == FoldAscii(b); }

}  // namespace

bool ParseHistoryQuery(std::string_view formInput, HistoryQuery* query, std::string* reason) {
  const SentField older = InspectFormField(formInput, "older");
  const SentField find = InspectFormField(formInput, "find");
  if (older.count > 1 || find.count > 1) {
    *reason = "The field \"older\" or \"find\" is sent more than once.";
    return false;
  }
  if (older.badEscape || find.badEscape) {
    *reason = "The field \"older\" or \"find\" holds a \"%\" without two hexadecimal digits.";
    return false;
  }
  if (!IsWellFormedMessageKey(older.value)) {
    *reason = "The field \"older\" is not a message key of 10 to 20 digits.";
    return false;
  }
  if (find.value.size() > kMaxFindBytes) {
    *reason = "The field \"find\" is longer than " + std::to_string(kMaxFindBytes) + " bytes.";
    return false;
  }
  if (find.value.find('\0') != std::string::npos) {
    *reason = "The field \"find\" holds a NUL byte.";
    return false;
  }
  // Written only once every check has passed, so a refused request leaves `*query` untouched.
  query->older = older.value;
  query->find = find.value;
  return true;
}

bool HoldsText(std::string_view text, std::string_view find) {
  return std::search(text.begin(), text.end(), find.begin(), find.end(), SameFolded) != text.end();
}

HistoryRows CollectHistory(StoreRecords& store, const SeenKeys& seenKeys, const HistoryQuery& query,
                           int scanBound) {
  HistoryRows history;
  std::string lastRead;
  const bool reachedOldest =
      store.ForEachMessageBefore(query.older, [&](const MessageRecord& message) {
        ++history.scanned;
        // Noted for misses too: resuming from the last row shown would read the misses after it
        // again.
        lastRead = std::string(message.key);
        if (HoldsText(message.text, query.find)) {
          history.rows.push_back(
              ViewRow{lastRead, std::string(message.text), seenKeys.Contains(message.key), 0});
        }
        // If the 100th match is the 340th message read, the walk ends there and `older` becomes
        // the 340th key.
        return history.scanned < scanBound &&
               history.rows.size() < static_cast<std::size_t>(kMaxHistoryRows);
      });
  if (!reachedOldest) history.older = lastRead;
  return history;
}

std::string HistoryScript(const HistoryRows& history) {
  std::string script;
  for (const ViewRow& row : history.rows) {
    script += "\tC.Key \"" + row.key + "\"\n";
    if (row.heard) script += "\tC.Heard \"" + row.key + "\"\n";
  }
  if (!history.older.empty()) script += "\tC.Older \"" + history.older + "\"\n";
  return script;
}

// Takes the rows in the same order as HistoryScript, so the nth C.Key line and the nth row's
// markup concern the same message.
std::string HistoryTable(const HistoryRows& history) {
  std::string table;
  for (const ViewRow& row : history.rows) table += MessageRowMarkup(row.key, row.text, row.heard);
  return table;
}

}  // namespace heraldix
