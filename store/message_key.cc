#include "store/message_key.h"

#include <cstdio>

namespace heraldix {

namespace {

// The decimal value of the digits of `text` from `begin`, at most `count` of
// them, stopping at the first character that is not a digit.
long long LeadingDigits(const std::string& text, std::size_t begin, std::size_t count) {
  long long value = 0;
  for (std::size_t i = begin; i < text.size() && i < begin + count; ++i) {
    if (text[i] < '0' || text[i] > '9') break;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string FormatMessageKey(unsigned long seconds, int milliseconds) {
  char key[40];
  std::snprintf(key, sizeof key, "%lu%03d", seconds, milliseconds);
  return key;
}

bool IsMessageKey(const std::string& keyText) {
  for (char c : keyText) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsWellFormedMessageKey(const std::string& keyText) {
  return keyText.size() >= 10 && keyText.size() <= 20 && IsMessageKey(keyText);
}

KeyMoment SplitMessageKey(const std::string& keyText) {
  return KeyMoment{LeadingDigits(keyText, 0, 10), static_cast<int>(LeadingDigits(keyText, 10, 3))};
}

}  // namespace heraldix
