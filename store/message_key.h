#ifndef HERALDIX_STORE_MESSAGE_KEY_H_
#define HERALDIX_STORE_MESSAGE_KEY_H_

// Message keys: the decimal seconds since 1970 followed directly by the
// decimal milliseconds. New keys carry three millisecond digits, so a burst
// within one second sorts in time order; keys written before, with 1 to 3
// digits, are read by the same positional rule.

#include <string>

namespace heraldix {

/// The moment a message key encodes.
struct KeyMoment {
  long long seconds;
  int milliseconds;
};

/// Formats a message key ("%lu%03d") from `seconds` and `milliseconds`.
std::string FormatMessageKey(unsigned long seconds, int milliseconds);

/// True when `keyText` consists only of the digits 0 to 9 (the empty text
/// included): such a record is a message; any other is a seen list.
bool IsMessageKey(const std::string& keyText);

/// True when `keyText` can name a message a client refers to: 10 to 20
/// digits (seconds of 10 digits, then the milliseconds), as every key this
/// program writes is.
bool IsWellFormedMessageKey(const std::string& keyText);

/// Reads a digit key by position: the seconds are its first 10 characters, the
/// milliseconds the at most 3 characters after them (none read as 0). A key
/// shorter than 10 digits gives the value of all its digits as seconds.
KeyMoment SplitMessageKey(const std::string& keyText);

}  // namespace heraldix

#endif  // HERALDIX_STORE_MESSAGE_KEY_H_
