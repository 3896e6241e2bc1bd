#ifndef HERALDIX_STORE_MESSAGE_DELETER_H_
#define HERALDIX_STORE_MESSAGE_DELETER_H_

#include <db_cxx.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace heraldix {

/// The date limit of -delbefore: a real calendar date.
struct DateLimit {
  int month;
  int day;
  int year;
};

/// Reads exactly "MM/DD/YYYY": one or two digits of month and of day, four of
/// year, nothing before or after, and a date the calendar has (29 February
/// only in leap years). Returns false, leaving `*limit` alone, otherwise.
bool ParseDateLimit(const std::string& text, DateLimit* limit);

/// True when local date `date` is on or before `limit`.
bool IsOnOrBefore(const std::tm& date, const DateLimit& limit);

/// Deletes every record, seen lists included, writing "Deleting <key> :
/// <value>\n" to `out` for each. Store failures are reported on standard error
/// and give false.
bool DeleteAllMessages(Db& store, std::FILE* out);

/// Deletes the messages whose local date is on or before `limit`, reporting
/// each like DeleteAllMessages; seen lists stay. Returns false when the store
/// failed.
bool DeleteMessagesBefore(Db& store, const DateLimit& limit, std::FILE* out);

}  // namespace heraldix

#endif  // HERALDIX_STORE_MESSAGE_DELETER_H_
