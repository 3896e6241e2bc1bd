/*
 * Checks the claim rules as plain functions first, then ClaimStore against a real environment in a
 * temporary folder. The function tests pass a fixed clock, so a difference of one second decides
 * whether a claim still holds. The store test writes records through one database handle, lets
 * ClaimStore record a claim through its own, and reads everything back through another, so the
 * comparison is made on the stored bytes and not on ClaimStore's view of them.
 */
#include "store/claim_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "store/message_store.h"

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
  // An expiry equal to kNow already counts as expired, so desk0001 takes that claim over, while
  // kNow + 1 still holds and yields no claim at all. A renewal counts from kNow again and does not
  // add to the time left.
  for (const auto& c : cases) EXPECT_EQ(ClaimAfter(c.existing, c.claimer, kNow), c.after) << c.name;
}

TEST(ClaimedByAnother, OnlyAnUnexpiredClaimOfAnotherClaimerCounts) {
  const Claim claim{"phone001", kNow + 1};
  EXPECT_TRUE(ClaimedByAnother(claim, "desk0001", kNow));
  EXPECT_TRUE(ClaimedByAnother(claim, "", kNow)) << "a browser without a claimer";
  EXPECT_FALSE(ClaimedByAnother(claim, "phone001", kNow)) << "its own claim";
  // The claim expires at kNow + 1, so asking at that very second finds it expired, though one
  // second earlier it still counted.
  EXPECT_FALSE(ClaimedByAnother(claim, "desk0001", kNow + 1)) << "expired";
}

TEST(ClaimValue, RoundTripsAndRefusesWhatIsNoClaim) {
  Claim claim;
  ASSERT_TRUE(ParseClaimValue(ClaimValue(Claim{"desk-0_01", 1765900000}), &claim));
  EXPECT_EQ(claim, (Claim{"desk-0_01", 1765900000}));
  // These lack a part (nothing, no expiry, an empty expiry, an empty claimer), end the number with
  // a letter, or give a number beyond the range of a 64-bit unsigned long.
  for (const char* value :
       {"", "desk0001", "desk0001 ", " 12", "desk0001 12x", "desk0001 99999999999999999999"}) {
    EXPECT_FALSE(ParseClaimValue(value, &claim)) << "\"" << value << "\"";
  }
}

using Records = std::vector<std::pair<std::string, std::string>>;

// Every record of the claims database in `store`'s environment.
Records ClaimsRecords(MessageStore& store) {
  Db claims(store.storeDb().get_env(), 0);
  claims.open(nullptr, kClaimsFileName, nullptr, DB_BTREE, DB_AUTO_COMMIT, 0);
  Records records;
  Dbc* cursor = nullptr;
  claims.cursor(nullptr, &cursor, 0);
  Dbt key;
  Dbt value;
  // DB_NEXT on a fresh cursor starts at the first record, and a B-tree hands records out in key
  // order.
  while (cursor->get(&key, &value, DB_NEXT) == 0) {
    // The length comes from the Dbt, because these records carry no terminating NUL.
    records.emplace_back(std::string(static_cast<char*>(key.get_data()), key.get_size()),
                         std::string(static_cast<char*>(value.get_data()), value.get_size()));
  }
  cursor->close();
  claims.close(0);
  return records;
}

void Put(Db& database, const std::string& keyText, const std::string& valueText) {
  // Dbt takes a non-const pointer and does not copy the bytes, so the writable copies must live
  // until put returns.
  std::string keyCopy = keyText;
  std::string valueCopy = valueText;
  Dbt key(&keyCopy[0], static_cast<u_int32_t>(keyCopy.size()));
  Dbt value(&valueCopy[0], static_cast<u_int32_t>(valueCopy.size()));
  database.put(nullptr, &key, &value, 0);
}

// Writing claims drops the expired ones, and only records of a claim's form:
// whatever else the file holds is not the clean-up's to judge.
TEST(ClaimStore, TheCleanUpDropsOnlyExpiredClaims) {
  char pattern[] = "/tmp/heraldix-claims-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  {
    MessageStore store;
    ASSERT_TRUE(store.Open(dir + "/Heraldix.db"));
    // Each record misses the form of a claim in one place: no name after the number, a value that
    // is no claim, no number, or a number that is too short. The last two carry an expiry of 5,
    // long past at kNow, so only their keys can save them.
    const Records others = {{"1048161600", "a message's text"},
                            {"1048161600 CORP\\anna", "no claim value"},
                            {"CORP\\anna", "desk0001 5"},
                            {"104816 CORP\\anna", "desk0001 5"}};
    {
      Db claims(store.storeDb().get_env(), 0);
      // The page size must be set before open, and it takes effect only when the file is created.
      claims.set_pagesize(1024);
      claims.open(nullptr, kClaimsFileName, nullptr, DB_BTREE, DB_CREATE | DB_AUTO_COMMIT, 0600);
      for (const auto& record : others) Put(claims, record.first, record.second);
      // This is the one record that must go: its key and value have a claim's form, and its expiry
      // equals kNow.
      Put(claims, "1048161601 CORP\\anna", "desk0001 " + std::to_string(kNow));
      claims.close(0);
    }
    {
      ClaimStore claims(store.storeDb(), dir, false);
      ASSERT_TRUE(claims.isOpen());
      claims.Record("CORP\\ben", {"1048161602"}, "desk0002", kNow);
    }
    Records expected = others;
    expected.emplace_back("1048161602 CORP\\ben",
                          "desk0002 " + std::to_string(kNow + kClaimSeconds));
    // ClaimsRecords returns key order, which is byte order here, and sorting the pairs gives the
    // same order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ClaimsRecords(store), expected);
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  // The store set the library's open hook for its folder; later tests open
  // databases elsewhere.
  db_env_set_func_open(nullptr);
}

}  // namespace

}  // namespace heraldix
