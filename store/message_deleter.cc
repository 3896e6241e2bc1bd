/*
 * Parses a month/day/year limit and deletes messages, either all of them or those dated up to and
 * including that day. Both deletions go through DeleteWhere, which walks the store and asks a
 * predicate about each key, so they differ only in that predicate.
 */
#include "store/message_deleter.h"

#include <functional>

#include "platform/clock.h"
#include "store/message_key.h"
#include "store/message_store.h"
#include "store/record_text.h"

namespace heraldix {

namespace {

// Reads `count` to `maxCount` digits of `text` from `*position` into
// `*number`, advancing the position. False when there are fewer digits.
bool ReadDigits(const std::string& text, std::size_t* position, std::size_t minCount,
                std::size_t maxCount, int* number) {
  // Reading stops at maxCount even if more digits follow; the caller's next check then fails, as
  // with "123/1/2003", where a slash is expected at the "3".
  std::size_t count = 0;
  *number = 0;
  while (*position < text.size() && count < maxCount && text[*position] >= '0' &&
         text[*position] <= '9') {
    *number = *number * 10 + (text[(*position)++] - '0');
    ++count;
  }
  return count >= minCount;
}

bool ReadSlash(const std::string& text, std::size_t* position) {
  if (*position >= text.size() || text[*position] != '/') return false;
  ++*position;
  return true;
}

int DaysInMonth(int month, int year) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month indexes the table, so it must already be known to lie within 1 to 12.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Deletes every record for which `shouldDelete(keyText)` holds, and reports
// each once it is gone: a deletion that failed is never counted.
bool DeleteWhere(Db& store, std::FILE* out,
                 const std::function<bool(const std::string&)>& shouldDelete) {
  return ForEachRecord(store, [&](const Dbt& key, const Dbt& value) {
    const std::string keyText = RecordText(key);
    if (!shouldDelete(keyText)) return;
    // Copied before the deletion, so the report does not rely on the record's memory afterwards.
    const std::string valueText = RecordText(value);
    // A failed deletion throws, which skips the report lines below.
    store.del(nullptr, const_cast<Dbt*>(&key), 0);
    std::fputs("Deleting ", out);
    WriteVisibly(keyText.data(), keyText.size(), out);
    std::fputs(" : ", out);
    WriteVisibly(valueText.data(), valueText.size(), out);
    std::fputc('\n', out);
  });
}

}  // namespace

bool ParseDateLimit(const std::string& text, DateLimit* limit) {
  std::size_t position = 0;
  // Filled separately, so `*limit` stays untouched when the text is refused.
  DateLimit date{};
  if (!ReadDigits(text, &position, 1, 2, &date.month) || !ReadSlash(text, &position) ||
      !ReadDigits(text, &position, 1, 2, &date.day) || !ReadSlash(text, &position) ||
      !ReadDigits(text, &position, 4, 4, &date.year) || position != text.size()) {
    return false;
  }
  // The month's range is tested before DaysInMonth is called. 2/29/2003 is refused because 2003 is
  // no leap year and February ends at 28, while 2/29/2004 passes.
  if (date.year < 1 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > DaysInMonth(date.month, date.year)) {
    return false;
  }
  *limit = date;
  return true;
}

bool IsOnOrBefore(const std::tm& date, const DateLimit& limit) {
  // std::tm counts years from 1900 and months from 0, so a tm_year of 103 is 2003.
  int year = date.tm_year + 1900;
  int month = date.tm_mon + 1;
  // The first differing part decides: 12/31/2002 lies before 1/1/2003 although its month and day
  // are greater.
  if (year != limit.year) return year < limit.year;
  if (month != limit.month) return month < limit.month;
  return date.tm_mday <= limit.day;
}

bool DeleteAllMessages(Db& store, std::FILE* out) {
  return DeleteWhere(store, out, [](const std::string&) { return true; });
}

bool DeleteMessagesBefore(Db& store, const DateLimit& limit, std::FILE* out) {
  return DeleteWhere(store, out, [&limit](const std::string& keyText) {
    // Records under any other kind of key are kept, and only a message key is split for its time.
    if (!IsMessageKey(keyText)) return false;
    std::tm local{};
    // The day is taken in local time, so the limit ends at local midnight and not at midnight UTC.
    ToLocalTime(SplitMessageKey(keyText).seconds, &local);
    return IsOnOrBefore(local, limit);
  });
}

}  // namespace heraldix
