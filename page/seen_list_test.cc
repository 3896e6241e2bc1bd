#include "page/seen_list.h"

#include <gtest/gtest.h>

namespace {

TEST(SeenList, ParsesAndJoinsTidily) {
  static const struct {
    const char* stored;
    SeenKeys keys;
    const char* rewritten;
  } cases[] = {
      {"", {""}, ""},
      {"10481616005", {"10481616005"}, "10481616005"},
      {"2 1", {"1", "2"}, "1 2"},
      {"1  2", {"", "1", "2"}, "1 2"},
      {" 1 2 ", {"", "1", "2"}, "1 2"},
      {"5 5 5", {"5"}, "5"},
      {"10481616005 1048161600", {"1048161600", "10481616005"}, "1048161600 10481616005"},
  };
  for (const auto& c : cases) {
    SeenKeys keys = ParseSeenList(c.stored);
    EXPECT_EQ(keys, c.keys) << "'" << c.stored << "'";
    EXPECT_EQ(JoinSeenList(keys), c.rewritten) << "'" << c.stored << "'";
  }
}

}  // namespace
