/*
 * Compiles expressions into a CriticalPattern and checks which texts it marks. Each pattern is
 * compiled before it is asked, and a refused or empty expression has to leave it inactive. Several
 * texts are sized around the 2048 bytes the pattern looks at, so the cut itself is tested along
 * with the matcher's behaviour on costly expressions.
 */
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
  // A refusal must give a reason and leave a pattern that marks nothing, not even the expression's
  // own text.
  EXPECT_FALSE(pattern.Compile("(unclosed", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(pattern.active());
  EXPECT_FALSE(pattern.Marks("(unclosed"));
}

TEST(CriticalPattern, AHugeTextEndsTheMatchInsteadOfTheProgram) {
  CriticalPattern pattern;
  std::string error;
  // The text of 1 << 20 letters holds no c, so the repeat can run through all it is shown without
  // a match.
  ASSERT_TRUE(pattern.Compile("^(a|b)*c", &error));
  // Far past what a recursive match of the whole text would survive.
  EXPECT_FALSE(pattern.Marks(std::string(1 << 20, 'a')));
  EXPECT_TRUE(pattern.Marks("abc"));
}

// Expressions a backtracking matcher takes exponential time or unbounded
// stack on; each must answer, and answer right.
TEST(CriticalPattern, CostlyExpressionsAnswerAtOnce) {
  const std::string words = "core switch CSW-01 port Gi1/0/24 peer 10.20.30.40 since 02:13 UTC ok";
  std::string nested;
  // Wraps one letter in 20 nested repeats: two levels would give ((a)*)*.
  for (int i = 0; i < 20; ++i) nested += "(";
  nested += "a";
  for (int i = 0; i < 20; ++i) nested += ")*";
  const struct {
    std::string expression;
    std::string text;
    bool marks;
  } cases[] = {
      {".*(down|unreachable).*", std::string(2000, 'x') + " unreachable", true},
      {".*(down|unreachable).*", std::string(4000, 'x') + " unreachable", false},  // past 2 KiB
      {"(\\w+\\s?)+unreachable", words, false},
      {"((\\w+)\\s*)*:", words + " x", true},
      {"(a+)+b", std::string(2048, 'a'), false},
      {nested + "b", std::string(2048, 'a') + "b", false},  // the b lies past 2 KiB
      {nested + "b", std::string(100, 'a') + "b", true},
  };
  // The first row's text is 2000 + 12 = 2012 bytes and fits the 2048; with 4000 x's the word lies
  // beyond them. The row ending in a colon matches at the one in 02:13.
  for (const auto& c : cases) {
    CriticalPattern pattern;
    std::string error;
    ASSERT_TRUE(pattern.Compile(c.expression, &error)) << c.expression << ": " << error;
    EXPECT_EQ(pattern.Marks(c.text), c.marks) << c.expression;
  }
}

// What cannot be matched in linear time is refused like a malformed expression.
TEST(CriticalPattern, RefusesWhatItCannotMatchInLinearTime) {
  // In order: a back-reference, a look-ahead, a look-behind and an unclosed character class.
  for (const char* expression : {"(down)\\1", "down(?=link)", "(?<!no )down", "[unclosed"}) {
    CriticalPattern pattern;
    std::string error;
    EXPECT_FALSE(pattern.Compile(expression, &error)) << expression;
    EXPECT_FALSE(error.empty()) << expression;
    EXPECT_FALSE(pattern.active()) << expression;
  }
}

TEST(CriticalPattern, ALongExpressionIsUsedWhole) {
  std::string expression = "^critical:";
  while (expression.size() < 600) expression += "|never-seen-host-" + std::to_string(expression.size());
  // The filler, starting with "|never-seen-host-10", has passed 600 characters by now, so this
  // alternative matches only if nothing was cut off the end.
  expression += "|last alternative";
  CriticalPattern pattern;
  std::string error;
  ASSERT_TRUE(pattern.Compile(expression, &error)) << error;
  EXPECT_TRUE(pattern.Marks("the LAST ALTERNATIVE matched"));
  EXPECT_FALSE(pattern.Marks("ordinary"));
}

}  // namespace

}  // namespace heraldix
