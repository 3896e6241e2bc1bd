/*
 * Turns the moment in a message key into local-time text. Both forms split the key through
 * LocalTimeOfKey and differ in layout: the list form shows milliseconds, the spoken form leaves
 * them out and names the month.
 */
#include "store/timestamp.h"

#include <cstdio>
#include <ctime>

#include "platform/clock.h"
#include "store/message_key.h"

namespace heraldix {

namespace {

const char* const kMonthNames[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};

// `milliseconds` may be null when the caller does not show them.
std::tm LocalTimeOfKey(const std::string& keyText, int* milliseconds) {
  KeyMoment moment = SplitMessageKey(keyText);
  std::tm local{};
  ToLocalTime(moment.seconds, &local);
  if (milliseconds) *milliseconds = moment.milliseconds;
  return local;
}

}  // namespace

const char* DaySuffix(int day) {
  // Checked before the last digit decides: 12 ends in 2 and would otherwise become "12nd".
  if (day % 100 >= 11 && day % 100 <= 13) return "th";  // eleventh, twelfth, thirteenth
  switch (day % 10) {
    case 1:
      return "st";
    case 2:
      return "nd";
    case 3:
      return "rd";
    default:
      return "th";
  }
}

int FormatListTimestamp(const std::string& keyText, char* buffer) {
  int milliseconds = 0;
  std::tm local = LocalTimeOfKey(keyText, &milliseconds);
  // tm_year counts from 1900 and tm_mon from 0, so 103 and 2 print as "2003/03".
  return std::snprintf(buffer, kListTimestampRoom, "%04d/%02d/%02d %02d:%02d:%02d:%03d",
                       local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec, milliseconds);
}

std::string ListTimestamp(const std::string& keyText) {
  char text[kListTimestampRoom];
  FormatListTimestamp(keyText, text);
  return text;
}

std::string SpokenTimestamp(const std::string& keyText) {
  std::tm local = LocalTimeOfKey(keyText, nullptr);
  // Keeps the index inside kMonthNames; a month out of range is shown as January.
  int month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
  char text[96];
  std::snprintf(text, sizeof text, "%s %d%s, %04d, %02d:%02d:%02d", kMonthNames[month],
                local.tm_mday, DaySuffix(local.tm_mday), local.tm_year + 1900, local.tm_hour,
                local.tm_min, local.tm_sec);
  return text;
}

}  // namespace heraldix
