#include "store/message_deleter.h"

#include <cstdlib>
#include <functional>

#include "platform/clock.h"
#include "store/message_key.h"
#include "store/message_store.h"

namespace {

// Reads like atoi: white space, an optional sign, digits; no digits give 0.
// Values beyond the int range saturate instead of overflowing.
int DecimalPrefix(const std::string& text) {
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > 2147483647LL) return 2147483647;
  if (value < -2147483647LL - 1) return -2147483647 - 1;
  return static_cast<int>(value);
}

// Deletes, and reports, every record for which `shouldDelete(keyText)` holds.
void DeleteWhere(Db& store, std::FILE* out,
                 const std::function<bool(const std::string&)>& shouldDelete) {
  ForEachRecord(store, [&](const Dbt& key, const Dbt& value) {
    const std::string keyText = RecordText(key);
    if (!shouldDelete(keyText)) return;
    std::string line = "Deleting " + keyText + " : " + RecordText(value) + "\n";
    std::fwrite(line.data(), 1, line.size(), out);
    store.del(nullptr, const_cast<Dbt*>(&key), 0);
  });
}

}  // namespace

DateLimit ParseDateLimit(const std::string& text) {
  std::string month, day, year;
  std::string::size_type position = 0;
  for (;;) {
    std::string::size_type slash = text.find('/', position);
    if (slash == std::string::npos) {
      year = text.substr(position);
      break;
    }
    std::string piece = text.substr(position, slash - position);
    if (month.empty()) {
      month = piece;
    } else if (day.empty()) {
      day = piece;
    }
    position = slash + 1;
  }
  return DateLimit{DecimalPrefix(month), DecimalPrefix(day), DecimalPrefix(year)};
}

bool IsOnOrBefore(const std::tm& date, const DateLimit& limit) {
  int year = date.tm_year + 1900;
  int month = date.tm_mon + 1;
  if (year != limit.year) return year < limit.year;
  if (month != limit.month) return month < limit.month;
  return date.tm_mday <= limit.day;
}

void DeleteAllMessages(Db& store, std::FILE* out) {
  DeleteWhere(store, out, [](const std::string&) { return true; });
}

void DeleteMessagesBefore(Db& store, const std::string& limitText, std::FILE* out) {
  const DateLimit limit = ParseDateLimit(limitText);
  DeleteWhere(store, out, [&limit](const std::string& keyText) {
    if (!IsMessageKey(keyText)) return false;
    std::tm local{};
    ToLocalTime(SplitMessageKey(keyText).seconds, &local);
    return IsOnOrBefore(local, limit);
  });
}
