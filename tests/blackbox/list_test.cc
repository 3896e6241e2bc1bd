// Listing the store: every record, in key order, with its shown key.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

TEST(List, FirstRunCreatesAnEmptyStoreAndAnEmptyLockFile) {
  Installation installation;
  RunResult result = installation.Run({"-list"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out + result.err, "");
  struct stat lock {};
  ASSERT_EQ(stat((installation.storePath() + ".lck").c_str(), &lock), 0);
  EXPECT_EQ(lock.st_size, 0);
  EXPECT_TRUE(installation.Records().empty());
}

TEST(List, ShowsMessagesInLocalTimeAndSeenListsAsStored) {
  Installation installation;
  installation.timeZone = "XXX-1";  // one hour east of UTC
  installation.LoadStore({
      {Z("10481616005"), Z("five ms")},
      {Z("104816160040"), Z("forty ms : sorts first")},
      {Z("1048161601"), Z("ten digits")},
      {Z("123"), Z("short key")},
      {Z(""), Z("empty key")},
      {Z("CORP\\jdoe"), "104816160040 10481616005"},
      {Z("12\\34"), ""},
      {Z("1048161602"), std::string("no NUL in value")},
  });
  RunResult result = installation.Run({"-list"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "1970/01/01 01:00:00:000 : empty key\n"
            "2003/03/20 13:00:00:040 : forty ms : sorts first\n"
            "2003/03/20 13:00:00:005 : five ms\n"
            "2003/03/20 13:00:01:000 : ten digits\n"
            "2003/03/20 13:00:02:000 : no NUL in value\n"
            "1970/01/01 01:02:03:000 : short key\n"
            "12\\34 : \n"
            "CORP\\jdoe : 104816160040 10481616005\n");
}

// An action on a store that cannot be read once ended with exit code 0 and
// nothing printed, as if the store were empty: it now fails the run.
TEST(List, AnActionOnAStoreThatIsNoDatabaseIsReportedTwiceAndFailsTheRun) {
  static const std::vector<std::string> kActions[] = {
      {"-list"}, {"-delall"}, {"-delbefore", "03/20/2003"}};
  for (const auto& args : kActions) {
    Installation installation;
    installation.WriteFile("Heraldix.db", std::string(3000, '\x5a'));
    RunResult result = installation.Run(args);
    EXPECT_EQ(result.exitCode, 4) << args[0];
    EXPECT_EQ(result.out, "") << args[0];
    EXPECT_NE(result.err.find("Heraldix DB: " + installation.storePath() + " "), std::string::npos)
        << args[0] << ": " << result.err;
    // The open's report, then the action's own.
    std::size_t reports = 0;
    for (std::size_t at = result.err.find("Heraldix DB: "); at != std::string::npos;
         at = result.err.find("Heraldix DB: ", at + 1)) {
      ++reports;
    }
    EXPECT_EQ(reports, 2u) << args[0] << ": " << result.err;
    EXPECT_EQ(installation.ReadFile("Heraldix.db"), std::string(3000, '\x5a')) << args[0];
  }
}

}  // namespace

}  // namespace heraldix
