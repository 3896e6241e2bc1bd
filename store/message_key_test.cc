/*
 * Tests how message keys are written, split into seconds and milliseconds, and told apart from
 * other record keys. Each test walks a table and names the failing key in its message.
 */
#include "store/message_key.h"

#include <gtest/gtest.h>

namespace heraldix {

namespace {

TEST(FormatMessageKey, WritesThreeMillisecondDigits) {
  static const struct {
    unsigned long seconds;
    int milliseconds;
    const char* key;
  } cases[] = {
      {1048161600, 5, "1048161600005"},
      {1048161600, 40, "1048161600040"},
      {1048161600, 250, "1048161600250"},
      {1048161600, 0, "1048161600000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatMessageKey(c.seconds, c.milliseconds), c.key) << c.key;
    // Splitting must undo the formatting: in 1048161600005 the first ten characters give the
    // seconds and the remaining 005 reads as 5.
    KeyMoment moment = SplitMessageKey(c.key);
    EXPECT_EQ(moment.seconds, static_cast<long long>(c.seconds)) << c.key;
    EXPECT_EQ(moment.milliseconds, c.milliseconds) << c.key;
  }
}

TEST(SplitMessageKey, ReadsKeysNoAddWritesWithoutFailing) {
  // Position alone separates the parts: 104816160040 has 40 after its tenth digit and gives 40
  // milliseconds, while 123456789 ends before that point and is all seconds.
  static const struct {
    const char* key;
    long long seconds;
    int milliseconds;
  } cases[] = {
      {"", 0, 0},
      {"7", 7, 0},
      {"123456789", 123456789, 0},
      {"1048161600", 1048161600, 0},
      {"10481616005", 1048161600, 5},     // written before, without zero fill
      {"104816160040", 1048161600, 40},
      {"10481616001234", 1048161600, 123},  // a fourth millisecond digit is not read
      {"9999999999999", 9999999999LL, 999},
  };
  for (const auto& c : cases) {
    KeyMoment moment = SplitMessageKey(c.key);
    EXPECT_EQ(moment.seconds, c.seconds) << c.key;
    EXPECT_EQ(moment.milliseconds, c.milliseconds) << c.key;
  }
}

TEST(IsMessageKey, AcceptsDigitsOnly) {
  static const struct {
    const char* key;
    bool isMessage;
  } cases[] = {
      {"10481616005", true}, {"", true},     {"CORP\\jdoe", false}, {"123\\456", false},
      {"12 3", false},       {"12a", false}, {"-12", false},
  };
  // The empty key passes because it has no character to refuse; a single backslash, space, letter
  // or minus sign is enough to fail.
  for (const auto& c : cases) EXPECT_EQ(IsMessageKey(c.key), c.isMessage) << c.key;
}

}  // namespace

}  // namespace heraldix
