/*
 * Fixes which header shapes count as missing, wrong or right, and that the comparison heeds length
 * as well as bytes.
 */
#include "events/bearer_token.h"

#include <gtest/gtest.h>

namespace heraldix {

namespace {

TEST(JudgeBearerToken, AcceptsOnlyTheSecretAsABearerToken) {
  const std::string secret = "s3cret-Token";
  static const struct {
    const char* header;
    TokenVerdict verdict;
  } cases[] = {
      {"Bearer s3cret-Token", TokenVerdict::kRight},
      {"bearer s3cret-Token", TokenVerdict::kRight},
      {"Bearer   s3cret-Token  ", TokenVerdict::kRight},
      {"", TokenVerdict::kMissing},
      {"Bearer ", TokenVerdict::kMissing},
      {"Basic ZGVtbzpkZW1v", TokenVerdict::kMissing},
      {"s3cret-Token", TokenVerdict::kMissing},
      {"Bearers3cret-Token", TokenVerdict::kMissing},
      {"Bearer s3cret-token", TokenVerdict::kWrong},
      {"Bearer s3cret-Token2", TokenVerdict::kWrong},
      {"Bearer s3cret-Toke", TokenVerdict::kWrong},
      {"Bearer s3cret-Tok\xE9n", TokenVerdict::kWrong},
      {"Bearer  ", TokenVerdict::kWrong},
  };
  // The scheme matches in either case but the token does not: "s3cret-token" is wrong. Without the
  // blank after "Bearer" the header has no scheme, so it is missing rather than wrong.
  for (const auto& c : cases) EXPECT_EQ(JudgeBearerToken(c.header, secret), c.verdict) << c.header;
}

TEST(SameSecret, ComparesEveryByteAndTheLength) {
  EXPECT_TRUE(SameSecret("abc", "abc"));
  EXPECT_FALSE(SameSecret("abc", "abd"));
  EXPECT_FALSE(SameSecret("ab", "abc"));
  // The length of 4 keeps the final NUL, leaving the sizes as the only difference.
  EXPECT_FALSE(SameSecret(std::string("abc\0", 4), "abc"));
  EXPECT_FALSE(SameSecret("", "abc"));
}

}  // namespace

}  // namespace heraldix
