#ifndef HERALDIX_STORE_MESSAGE_DELETER_H_
#define HERALDIX_STORE_MESSAGE_DELETER_H_

#include <db_cxx.h>

#include <cstdio>
#include <ctime>
#include <string>

/// The date limit of -delbefore; 0 where a part is missing or has no digits.
struct DateLimit {
  int month;
  int day;
  int year;
};

/// Splits "MM/DD/YYYY" at "/": the first two non-empty-slot pieces are month
/// and day, the text after the last "/" the year; each read like atoi.
DateLimit ParseDateLimit(const std::string& text);

/// True when local date `date` is on or before `limit`.
bool IsOnOrBefore(const std::tm& date, const DateLimit& limit);

/// Deletes every record, seen lists included, writing "Deleting <key> :
/// <value>\n" to `out` for each. Store failures are reported on standard error.
void DeleteAllMessages(Db& store, std::FILE* out);

/// Deletes the messages whose local date is on or before the date in
/// `limitText`, reporting each like DeleteAllMessages; seen lists stay.
void DeleteMessagesBefore(Db& store, const std::string& limitText, std::FILE* out);

#endif  // HERALDIX_STORE_MESSAGE_DELETER_H_
