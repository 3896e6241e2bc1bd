#include "platform/clock.h"

#include <gtest/gtest.h>

namespace heraldix {

namespace {

// The test binary runs with TZ=UTC (see CMake), so local time is UTC here.
TEST(ToLocalTime, ConvertsSecondsToFullCalendarFields) {
  std::tm local{};
  ASSERT_TRUE(ToLocalTime(1048161600, &local));
  EXPECT_EQ(local.tm_year + 1900, 2003);
  EXPECT_EQ(local.tm_mon + 1, 3);
  EXPECT_EQ(local.tm_mday, 20);
  EXPECT_EQ(local.tm_hour, 12);
}

TEST(ReadClock, GivesMillisecondsWithinASecond) {
  ClockReading now = ReadClock();
  EXPECT_GE(now.milliseconds, 0);
  EXPECT_LE(now.milliseconds, 999);
  EXPECT_GT(now.seconds, 1000000000UL);
}

}  // namespace

}  // namespace heraldix
