/*
 * Checks the seen list on literal texts, without a store: splitting and rejoining, leaving out old
 * keys, and agreement between the two ways of looking up a key.
 */
#include "page/seen_list.h"

#include <gtest/gtest.h>

namespace heraldix {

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
    // Equality compares the sorted keys, so this also shows that "1  2" keeps exactly one empty
    // key, which the joined text then omits.
    EXPECT_EQ(keys, c.keys) << "'" << c.stored << "'";
    EXPECT_EQ(JoinSeenList(keys), c.rewritten) << "'" << c.stored << "'";
  }
}

TEST(SeenList, LeavesOutKeysOlderThanTheOldestMessage) {
  // The first ten digits decide: 10481616005 counts as second 1048161600 and goes only when the
  // oldest is 1048161601. 42 and CORP\x are shorter than ten characters and stay.
  const std::string stored =
      "1048161599999 104816159950 1048161600 1048161600005 10481616005 1048161601250 "
      "42 CORP\\x 99999999999";
  static const struct {
    const char* oldestSeconds;
    const char* written;
  } cases[] = {
      {"",
       "104816159950 1048161599999 1048161600 1048161600005 10481616005 1048161601250 42 "
       "99999999999 CORP\\x"},
      // Keys of the oldest message's own second stay, whatever their milliseconds.
      {"1048161600", "1048161600 1048161600005 10481616005 1048161601250 42 99999999999 CORP\\x"},
      {"1048161601", "1048161601250 42 99999999999 CORP\\x"},
      {"9999999999", "42 99999999999 CORP\\x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JoinSeenList(ParseSeenList(stored), c.oldestSeconds), c.written) << c.oldestSeconds;
  }
}

TEST(SeenList, AnAscendingWalkFindsWhatContainsFinds) {
  SeenKeys keys = ParseSeenList("1048161601 1048161603 10481616035 1048161609");
  keys.Insert("1048161605");  // added on this view
  std::size_t hint = 0;
  for (int i = 0; i < 12; ++i) {
    const std::string second = std::to_string(1048161600 + i);
    // Both keys of a round and those of the next are in byte order (1048161603, 10481616035,
    // 1048161604), as one shared hint requires.
    for (const std::string& key : {second, second + "5"}) {
      EXPECT_EQ(keys.ContainsAscending(key, &hint), keys.Contains(key)) << key;
    }
  }
}

}  // namespace

}  // namespace heraldix
