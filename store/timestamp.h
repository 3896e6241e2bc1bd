#ifndef HERALDIX_STORE_TIMESTAMP_H_
#define HERALDIX_STORE_TIMESTAMP_H_

// The two ways a message key's moment is shown, both in local time.

#include <string>

namespace heraldix {

/// "YYYY/MM/DD hh:mm:ss:mmm" of a message key, e.g. "2003/03/20 13:00:00:005".
std::string ListTimestamp(const std::string& keyText);

/// Room that FormatListTimestamp needs.
constexpr int kListTimestampRoom = 64;

/// Writes the list form of `keyText` into `buffer` (kListTimestampRoom bytes,
/// NUL-terminated) and returns its length; for loops that print many.
int FormatListTimestamp(const std::string& keyText, char* buffer);

/// "Month D<suffix>, YYYY, hh:mm:ss" of a message key, e.g.
/// "March 20th, 2003, 13:00:00". Days 11, 12 and 13 take "th".
std::string SpokenTimestamp(const std::string& keyText);

/// The day suffix the spoken form uses for day of the month `day`.
const char* DaySuffix(int day);

}  // namespace heraldix

#endif  // HERALDIX_STORE_TIMESTAMP_H_
