#include "page/critical_pattern.h"

#include <gtest/gtest.h>

namespace heraldix {

namespace {

TEST(CriticalPattern, MatchesAnywhereWithoutRegardToCase) {
  CriticalPattern pattern;
  std::string error;
  ASSERT_TRUE(pattern.Compile("link down|csw-0[0-9]", &error));
  EXPECT_TRUE(pattern.active());
  EXPECT_TRUE(pattern.Marks("LINK DOWN on core switch"));
  EXPECT_TRUE(pattern.Marks("port Gi1/0/24 of CSW-01"));
  EXPECT_FALSE(pattern.Marks("Link up on core switch"));
}

TEST(CriticalPattern, EmptyOrInvalidMarksNothing) {
  CriticalPattern pattern;
  std::string error;
  EXPECT_TRUE(pattern.Compile("", &error));
  EXPECT_FALSE(pattern.active());
  EXPECT_FALSE(pattern.Marks("anything"));
  EXPECT_FALSE(pattern.Compile("(unclosed", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(pattern.active());
  EXPECT_FALSE(pattern.Marks("(unclosed"));
}

TEST(CriticalPattern, AHugeTextEndsTheMatchInsteadOfTheProgram) {
  CriticalPattern pattern;
  std::string error;
  ASSERT_TRUE(pattern.Compile("^(a|b)*c", &error));
  // Far past what a recursive match of the whole text would survive.
  EXPECT_FALSE(pattern.Marks(std::string(1 << 20, 'a')));
  EXPECT_TRUE(pattern.Marks("abc"));
}

}  // namespace

}  // namespace heraldix
