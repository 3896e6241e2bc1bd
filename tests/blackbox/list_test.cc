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
TEST(List, AnActionOnAStoreThatIsNoDatabaseIsReportedOnceAndFailsTheRun) {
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
    // The open's report only: the action does not run on a store not open.
    std::size_t reports = 0;
    for (std::size_t at = result.err.find("Heraldix DB: "); at != std::string::npos;
         at = result.err.find("Heraldix DB: ", at + 1)) {
      ++reports;
    }
    EXPECT_EQ(reports, 1u) << args[0] << ": " << result.err;
    EXPECT_EQ(installation.ReadFile("Heraldix.db"), std::string(3000, '\x5a')) << args[0];
  }
}

// A listing or report lost on a full disk once ended with 0: the clean-up
// job and the administrator took it for done.
TEST(Output, AnOutputThatCannotBeWrittenFailsTheRunAndSaysSo) {
  static const struct {
    std::vector<std::string> args;
    std::size_t recordsLeft;
  } cases[] = {
      {{"-list"}, 2},
      {{"-delbefore", "12/31/2999"}, 1},  // the seen list stays
      {{"-delall"}, 0},
      {{"-deflate"}, 2},
  };
  for (const auto& c : cases) {
    Installation installation;
    installation.LoadStore({{Z("10481616005"), Z("one")}, {Z("CORP\\jdoe"), "10481616005"}});
    RunResult result = installation.Run(c.args, {{"HERALDIX_TEST_STDOUT", "/dev/full"}}, "x\n");
    EXPECT_EQ(result.exitCode, 6) << c.args[0];
    EXPECT_EQ(result.err, "The output could not be written: No space left on device\n")
        << c.args[0];
    EXPECT_EQ(installation.Records().size(), c.recordsLeft) << c.args[0];
  }
}

// Stored texts keep their bytes, but a listing shows control characters
// visibly: a line feed in a text once forged a second record line, and an
// escape sequence reached the administrator's terminal.
TEST(List, ControlCharactersAreShownVisiblyAndStoredUnchanged) {
  static const struct {
    std::string stored;
    std::string listed;
  } cases[] = {
      {"two\n2003/03/20 13:00:00:005 : forged", "two\\n2003/03/20 13:00:00:005 : forged"},
      {"red \x1b[31mALERT\x1b[0m", "red \\x1b[31mALERT\\x1b[0m"},
      {"tab\tcr\rdel\x7f bell\x07", "tab\\tcr\\rdel\\x7f bell\\x07"},
      {"back\\slash and caf\xc3\xa9", "back\\slash and caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    Installation installation;
    installation.LoadStore({{Z("1048161600"), Z(c.stored)}, {Z("CORP\\j\ndoe"), ""}});
    RunResult list = installation.Run({"-list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out, "2003/03/20 12:00:00:000 : " + c.listed + "\nCORP\\j\\ndoe : \n")
        << c.listed;
    EXPECT_EQ(installation.Records()[0].second, Z(c.stored)) << "stored bytes unchanged";
    RunResult deleted = installation.Run({"-delall"});
    EXPECT_EQ(deleted.exitCode, 0);
    EXPECT_EQ(deleted.out, "Deleting 1048161600 : " + c.listed + "\nDeleting CORP\\j\\ndoe : \n")
        << c.listed;
  }
}

}  // namespace

}  // namespace heraldix
