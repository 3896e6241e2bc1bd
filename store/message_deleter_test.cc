#include "store/message_deleter.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseDateLimit, SplitsAtSlashes) {
  static const struct {
    const char* text;
    int month, day, year;
  } cases[] = {
      {"03/20/2003", 3, 20, 2003},
      {"", 0, 0, 0},
      {"2003", 0, 0, 2003},
      {"03/2003", 3, 0, 2003},
      {"1/2/3/2004", 1, 2, 2004},
      {"2003/03/20", 2003, 3, 20},
      {"13/40/2003", 13, 40, 2003},
      {"//2003", 0, 0, 2003},
      {"/5/6/2003", 5, 6, 2003},  // an empty piece leaves its slot to the next one
      {" 3x/ -2/+2003", 3, -2, 2003},
      {"a/b/c", 0, 0, 0},
      {"3/4/", 3, 4, 0},
      {"99999999999/1/1", 2147483647, 1, 1},
  };
  for (const auto& c : cases) {
    DateLimit limit = ParseDateLimit(c.text);
    EXPECT_EQ(limit.month, c.month) << c.text;
    EXPECT_EQ(limit.day, c.day) << c.text;
    EXPECT_EQ(limit.year, c.year) << c.text;
  }
}

TEST(IsOnOrBefore, IncludesTheGivenDay) {
  auto date = [](int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    return t;
  };
  static const struct {
    int year, month, day;
    DateLimit limit;
    bool removed;
  } cases[] = {
      {2003, 3, 20, {3, 20, 2003}, true},  {2003, 3, 21, {3, 20, 2003}, false},
      {2002, 12, 31, {3, 20, 2003}, true}, {2003, 2, 28, {3, 0, 2003}, true},
      {2003, 3, 1, {3, 0, 2003}, false},   {2003, 12, 31, {13, 40, 2003}, true},
      {2003, 1, 1, {0, 0, 0}, false},      {2002, 6, 1, {0, 0, 2003}, true},
      {2003, 6, 1, {0, 0, 2003}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsOnOrBefore(date(c.year, c.month, c.day), c.limit), c.removed)
        << c.year << "-" << c.month << "-" << c.day << " vs " << c.limit.month << "/" << c.limit.day
        << "/" << c.limit.year;
  }
}

}  // namespace
