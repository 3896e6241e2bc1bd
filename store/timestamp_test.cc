/*
 * Checks both timestamp forms and the day suffixes against fixed keys. Since the results depend on
 * the local time zone, each test calls UseZone before formatting, and TearDown leaves UTC set for
 * what runs next.
 */
#include "store/timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace heraldix {

namespace {

// Runs a test body under a fixed time zone and restores the old one.
class ZoneTest : public ::testing::Test {
 protected:
  void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    // Makes the C library take over the changed TZ; a later conversion need not look at it again
    // by itself.
    tzset();
  }
  void TearDown() override { UseZone("UTC"); }
};

TEST_F(ZoneTest, ListFormRestoresMillisecondZeros) {
  UseZone("XXX-1");  // one hour east of UTC, no daylight saving
  // What follows the ten digits of seconds is the milliseconds without leading zeros:
  // "10481616005" is 1048161600 seconds and 5 milliseconds, shown as "005". A key with seconds
  // alone shows "000".
  static const struct {
    const char* key;
    const char* shown;
  } cases[] = {
      {"10481616005", "2003/03/20 13:00:00:005"},
      {"104816160040", "2003/03/20 13:00:00:040"},
      {"1048161600250", "2003/03/20 13:00:00:250"},
      {"1048161600", "2003/03/20 13:00:00:000"},
      {"", "1970/01/01 01:00:00:000"},
      {"60", "1970/01/01 01:01:00:000"},
  };
  for (const auto& c : cases) EXPECT_EQ(ListTimestamp(c.key), c.shown) << c.key;
}

TEST_F(ZoneTest, SpokenFormSaysEleventhTwelfthThirteenth) {
  UseZone("UTC");
  static const struct {
    int day;
    const char* suffix;
  } cases[] = {
      {1, "st"},  {2, "nd"},  {3, "rd"},  {4, "th"},  {10, "th"},
      {11, "th"}, {12, "th"}, {13, "th"}, {14, "th"}, {20, "th"},
      {21, "st"}, {22, "nd"}, {23, "rd"}, {30, "th"}, {31, "st"},
  };
  for (const auto& c : cases) EXPECT_STREQ(DaySuffix(c.day), c.suffix) << c.day;
  // 2003-01-11 00:00:00 UTC.
  EXPECT_EQ(SpokenTimestamp("10422432000"), "January 11th, 2003, 00:00:00");
}

TEST_F(ZoneTest, SpokenFormShowsLocalTimeWithoutMilliseconds) {
  UseZone("XXX-1");
  EXPECT_EQ(SpokenTimestamp("1048161600250"), "March 20th, 2003, 13:00:00");
}

TEST_F(ZoneTest, DaylightSavingTimeShowsSummerHour) {
  // Summer time runs from the last Sunday in March to the last Sunday in October, so July is two
  // hours ahead of UTC and January one.
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  // 2003-07-01 12:00:00 UTC is 14:00 summer time; 2003-01-01 12:00 UTC is 13:00.
  EXPECT_EQ(ListTimestamp("10570608000"), "2003/07/01 14:00:00:000");
  EXPECT_EQ(ListTimestamp("10414224000"), "2003/01/01 13:00:00:000");
  EXPECT_EQ(SpokenTimestamp("10570608000"), "July 1st, 2003, 14:00:00");
}

}  // namespace

}  // namespace heraldix
