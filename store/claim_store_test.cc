#include "store/claim_store.h"

#include <gtest/gtest.h>

namespace heraldix {

namespace {

constexpr unsigned long kNow = 1000000;

TEST(ClaimAfter, FirstClaimerKeepsAnUnexpiredClaim) {
  const struct {
    const char* name;
    std::optional<Claim> existing;
    const char* claimer;
    std::optional<Claim> after;
  } cases[] = {
      {"unclaimed", std::nullopt, "desk0001", Claim{"desk0001", kNow + kClaimSeconds}},
      {"renewed by its claimer", Claim{"desk0001", kNow + 5}, "desk0001",
       Claim{"desk0001", kNow + kClaimSeconds}},
      {"held by another", Claim{"phone001", kNow + 1}, "desk0001", std::nullopt},
      {"expired: taken over", Claim{"phone001", kNow}, "desk0001",
       Claim{"desk0001", kNow + kClaimSeconds}},
  };
  for (const auto& c : cases) EXPECT_EQ(ClaimAfter(c.existing, c.claimer, kNow), c.after) << c.name;
}

TEST(ClaimedByAnother, OnlyAnUnexpiredClaimOfAnotherClaimerCounts) {
  const Claim claim{"phone001", kNow + 1};
  EXPECT_TRUE(ClaimedByAnother(claim, "desk0001", kNow));
  EXPECT_TRUE(ClaimedByAnother(claim, "", kNow)) << "a browser without a claimer";
  EXPECT_FALSE(ClaimedByAnother(claim, "phone001", kNow)) << "its own claim";
  EXPECT_FALSE(ClaimedByAnother(claim, "desk0001", kNow + 1)) << "expired";
}

TEST(ClaimValue, RoundTripsAndRefusesWhatIsNoClaim) {
  Claim claim;
  ASSERT_TRUE(ParseClaimValue(ClaimValue(Claim{"desk-0_01", 1765900000}), &claim));
  EXPECT_EQ(claim, (Claim{"desk-0_01", 1765900000}));
  for (const char* value :
       {"", "desk0001", "desk0001 ", " 12", "desk0001 12x", "desk0001 99999999999999999999"}) {
    EXPECT_FALSE(ParseClaimValue(value, &claim)) << "\"" << value << "\"";
  }
}

}  // namespace

}  // namespace heraldix
