/*
 * Checks the key parser from both sides of its limits: key lengths, key count and separators.
 */
#include "page/acknowledgement.h"

#include <gtest/gtest.h>

namespace heraldix {

namespace {

// Builds a field of `count` distinct 13-digit keys, counting up from a fixed number, with single
// blanks between them.
std::string Keys(int count) {
  std::string field;
  for (int i = 0; i < count; ++i) field += (i ? " " : "") + std::to_string(1734339296000LL + i);
  return field;
}

TEST(ParseAcknowledgement, TakesOneToManyWellFormedKeys) {
  static const struct {
    std::string field;  // as the form parser stores it: a blank became "_"
    std::vector<std::string> keys;
  } cases[] = {
      {"1734339296045", {"1734339296045"}},
      {"1734339296045 1048161600", {"1734339296045", "1048161600"}},
      {"12345678901234567890", {"12345678901234567890"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> keys;
    std::string reason;
    EXPECT_TRUE(ParseAcknowledgement(c.field, &keys, &reason)) << c.field << ": " << reason;
    EXPECT_EQ(keys, c.keys) << c.field;
  }
  std::vector<std::string> keys;
  std::string reason;
  // Exactly kMaxAcknowledgedKeys pass; the refusal test sends 257.
  EXPECT_TRUE(ParseAcknowledgement(Keys(256), &keys, &reason)) << reason;
  EXPECT_EQ(keys.size(), 256u);
}

TEST(ParseAcknowledgement, RefusesAnythingElse) {
  // The fields with a NUL are given their length, since a string made from the literal alone would
  // end at the NUL: 13 digits, NUL, blank and 10 digits make 25 bytes. They show that the bytes
  // after a NUL are judged too.
  static const std::string cases[] = {
      "",
      " ",
      "1734339296045 ",
      " 1734339296045",
      "1734339296045  1048161600",
      "1734339296045_1048161600",
      "1734339296045,1048161600",
      "1734339296045\t1048161600",
      std::string("1734339296045\0 1048161600", 25),
      std::string("1734339296045\0", 14),
      "123456789",              // 9 digits
      "123456789012345678901",  // 21 digits
      "17343392960x5",
      "-1734339296045",
      "1734339296045.0",
      Keys(257),
  };
  for (const std::string& field : cases) {
    std::vector<std::string> keys;
    std::string reason;
    EXPECT_FALSE(ParseAcknowledgement(field, &keys, &reason)) << field.substr(0, 60);
    EXPECT_FALSE(reason.empty()) << field.substr(0, 60);
  }
}

}  // namespace

}  // namespace heraldix
