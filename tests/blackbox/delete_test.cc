// Deleting messages: all of them, or those on or before a local date.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

// Ends a key or text with the NUL that stored messages carry. The count-and-character constructor
// is needed because the literal "\0" would convert to an empty string.
std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

// The keys in the order Records() gives them, each without its last byte. That byte is taken to be
// the NUL that Z() added and is not checked.
std::vector<std::string> KeysOf(const Installation& installation) {
  std::vector<std::string> keys;
  for (const auto& record : installation.Records()) {
    keys.push_back(record.first.substr(0, record.first.size() - 1));
  }
  return keys;
}

TEST(DeleteAll, RemovesEveryRecordSeenListsIncludedAndReportsEach) {
  Installation installation;
  // The third record is a user's seen list: its key is the user name, and its value is the key of
  // a message, without a closing NUL. Reports come in byte order of the keys: 10481616005 goes
  // before 1048161601 because the tenth digit decides (0 before 1), and letters follow digits.
  installation.LoadStore({{Z("10481616005"), Z("one")},
                          {Z("1048161601"), Z("two")},
                          {Z("CORP\\jdoe"), "10481616005"}});
  RunResult result = installation.Run({"-delall"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            "Deleting 10481616005 : one\n"
            "Deleting 1048161601 : two\n"
            "Deleting CORP\\jdoe : 10481616005\n");
  EXPECT_TRUE(installation.Records().empty());
}

// Keys in a zone one hour east of UTC (local dates):
//   1041375600 = 2003/01/01 00:00   1046473200 = 2003/03/01 00:00
//   1048199400 = 2003/03/20 23:30   1048201800 = 2003/03/21 00:10
//   1009839600 = 2002/01/01 00:00
void LoadDatedStore(const Installation& installation) {
  // In 10098396005 the first ten digits are the seconds and the eleventh belongs to the
  // milliseconds. Taken as one number it would lie centuries ahead, and no limit below would reach
  // it.
  installation.LoadStore({{Z("10098396005"), Z("2002")},
                          {Z("1041375600"), Z("new year")},
                          {Z("1046473200"), Z("march first")},
                          {Z("1048199400"), Z("late on the 20th")},
                          {Z("1048201800"), Z("early on the 21st")},
                          {Z("CORP\\jdoe"), "1041375600"}});
}

// The limit covers its whole local day: 03/20/2003 removes the message of 23:30 and keeps the one
// of 00:10 the next day. 3/1/2003 shows that leading zeros may be left out and that midnight
// belongs to the day it opens. 12/31/2001 removes nothing, although in UTC the oldest key still
// falls on that day, at 23:00. The seen list stays in each case, even when the message it names is
// gone.
TEST(DeleteBefore, RemovesMessagesOnOrBeforeTheLocalDate) {
  static const struct {
    const char* limit;
    std::vector<std::string> kept;
  } cases[] = {
      {"03/20/2003", {"1048201800", "CORP\\jdoe"}},
      {"3/1/2003", {"1048199400", "1048201800", "CORP\\jdoe"}},
      {"02/28/2003", {"1046473200", "1048199400", "1048201800", "CORP\\jdoe"}},
      {"12/31/2001",
       {"10098396005", "1041375600", "1046473200", "1048199400", "1048201800", "CORP\\jdoe"}},
  };
  for (const auto& c : cases) {
    Installation installation;
    // POSIX zone strings count hours west of UTC as positive, so -1 means one hour east, the zone
    // the dates above are given in.
    installation.timeZone = "XXX-1";
    LoadDatedStore(installation);
    RunResult result = installation.Run({"-delbefore", c.limit});
    EXPECT_EQ(result.exitCode, 0) << c.limit;
    EXPECT_EQ(result.err, "") << c.limit;
    EXPECT_EQ(KeysOf(installation), c.kept) << c.limit;
  }
}

TEST(DeleteBefore, ADateNotWrittenMonthDayYearIsRefusedAndNothingIsDeleted) {
  // Each of these, read leniently, names another day: 20030320 the year
  // 20,030,320 (everything deleted), day-first dates month 20, ISO dates year 20.
  static const char* const limits[] = {
      "20030320", "20/03/2003", "2003-03-20", "2003/03/20", "13/40/2003", "02/30/2003",
      "03/2003",  "2003",       "",           "1/2/3/2004", "03/20/03",   "garbage",
  };
  const std::vector<std::string> everything = {"10098396005", "1041375600", "1046473200",
                                               "1048199400",  "1048201800", "CORP\\jdoe"};
  for (const char* limit : limits) {
    Installation installation;
    installation.timeZone = "XXX-1";
    LoadDatedStore(installation);
    // The store is loaded afresh for each limit, so a deletion caused by one text can't hide
    // behind the next.
    RunResult result = installation.Run({"-delbefore", limit});
    EXPECT_EQ(result.exitCode, 2) << limit;
    // Searching backwards from position 0 can match only at position 0, so this checks how the
    // output begins: with the complaint quoting the text as given, then the usage.
    EXPECT_EQ(result.out.rfind(std::string("Invalid date \"") + limit +
                                   "\": -delbefore takes MM/DD/YYYY, a real calendar date\n"
                                   "Usage: ",
                               0),
              0u)
        << result.out;
    EXPECT_NE(result.out.find("-delbefore MM/DD/YYYY deletes"), std::string::npos) << limit;
    EXPECT_EQ(KeysOf(installation), everything) << limit;
  }
  // Leaving the date out altogether is refused with the same exit code, and must not be taken for
  // a limit that deletes everything.
  Installation installation;
  LoadDatedStore(installation);
  RunResult missing = installation.Run({"-delbefore"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(KeysOf(installation), everything);
}

// The report shows all eleven digits of the key, not the seconds alone, and a text that itself
// holds " : " comes through whole. The second key is 00:10 on the 21st in this zone, so it is
// neither removed nor reported.
TEST(DeleteBefore, ReportsEachRemovalWithTheStoredKey) {
  Installation installation;
  installation.timeZone = "XXX-1";
  installation.LoadStore({{Z("10481616005"), Z("a : b")}, {Z("1048201800"), Z("stays")}});
  RunResult result = installation.Run({"-delbefore", "03/20/2003"});
  EXPECT_EQ(result.out, "Deleting 10481616005 : a : b\n");
}

TEST(DeleteBefore, TheSameLimitDependsOnTheTimeZone) {
  // 1048199400 is 2003/03/20 22:30 UTC but 2003/03/21 00:30 two hours east.
  for (const auto& zone : {std::make_pair("UTC0", true), std::make_pair("XXX-2", false)}) {
    Installation installation;
    // The flag beside each zone says whether the store ends up empty: in UTC the message is dated
    // the 20th and goes, two hours east it is dated the 21st and stays.
    installation.timeZone = zone.first;
    installation.LoadStore({{Z("1048199400"), Z("edge")}});
    installation.Run({"-delbefore", "03/20/2003"});
    EXPECT_EQ(installation.Records().empty(), zone.second) << zone.first;
  }
}

// Keys with fewer than ten digits, down to one that is only its NUL, still get a date and fall
// within 01/01/1970. The empty key leaves two blanks in its report line, one on either side of
// nothing.
TEST(DeleteBefore, ShortDigitKeysAreReadAsEarlyMomentsWithoutFailing) {
  Installation installation;
  installation.LoadStore({{Z(""), Z("empty")}, {Z("42"), Z("short")}});
  RunResult result = installation.Run({"-delbefore", "01/01/1970"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "Deleting  : empty\nDeleting 42 : short\n");
}

// The daily clean-up job counts the program's report lines, which no stored
// text can add (lines inside old messages must not change its count or make
// it report a failure), and judges the run by its exit code. A run that does
// not end (here a program that never returns) is stopped at the job's time
// limit, so the jobs after it still run.
TEST(DailyCleanUp, CountsWhatWasDeletedWhateverTheTextsSayAndFailsOnlyWithTheRun) {
  static const struct {
    const char* name;
    // Also picks the expected exit code: 0 when true, 1 when false. The hanging case sets it to
    // false because its run has to fail, though its program never opens the store.
    bool storeReadable;
    const char* logged;
    bool hangs = false;  // the program never returns
  } cases[] = {
      {"texts that look like report lines", true,
       "deleted 3 messages dated up to @ (retention 1 days)\n"},
      {"a store that is no database", false,
       "deleting messages up to @ failed (exit code 4, 0 deleted): "},
      {"a run that never ends", false,
       "deleting messages up to @ did not end within 1 seconds and was stopped (0 deleted)\n",
       true},
  };
  for (const auto& c : cases) {
    Installation installation;
    // Three messages are real, and their texts hold three more lines shaped like reports. Counting
    // raw output lines would give 6 where the job must log 3.
    if (c.storeReadable) {
      installation.LoadStore({{Z("1048161600"), Z("old\nDeleting 1 : forged\nDeleting 2 : forged")},
                              {Z("1048161601"), Z("Heraldix DB: not a failure\nDeleting 3 : x")},
                              {Z("1048161602"), Z("plain")},
                              {Z("CORP\\jdoe"), "1048161600"}});
    } else {
      installation.WriteFile("Heraldix.db", std::string(3000, 'Z'));
    }
    installation.WriteFile("defaults", "HERALDIX_RETENTION_DAYS=1\n");
    const std::string logPath = installation.dir() + "/logged";
    std::string program = HERALDIX_BINARY;
    if (c.hangs) {
      program = installation.dir() + "/never-returns";
      // With exec the sleep takes over the shell's process, so stopping the program leaves no
      // child behind that could hold the log open.
      installation.WriteFile("never-returns", "#!/bin/sh\nexec sleep 600\n");
      ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    }
    const auto start = std::chrono::steady_clock::now();
    // Two limits apply: the job's own of one second, which the hanging case must reach, and an
    // outer timeout of 120 seconds that only keeps a broken job from blocking the tests. UTC0
    // matches the gmtime_r below, so both sides name the same day.
    const std::string command =
        "HERALDIX_DEFAULTS='" + installation.dir() + "/defaults' HERALDIX_PROGRAM='" + program +
        "' HERALDIX_EXPIRE_SECONDS=1 HERALDIX_REGISTRY='" + installation.registryPath() +
        "' HERALDIX_SYSLOG_SOCKET=/nonexistent TZ=UTC0 timeout 120 sh '" + HERALDIX_SOURCE_DIR +
        "/deploy/heraldix-expire' >'" + logPath + "' 2>&1";
    const int status = std::system(command.c_str());
    // Well under the 120 seconds of the outer timeout and the 600 of the sleep, so passing shows
    // that the job itself stopped the program.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << c.name;
    // A shell ended by a signal gives -1, which matches neither expected code.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.storeReadable ? 0 : 1) << c.name;
    std::string expected = c.logged;
    char limit[16];
    // The limit deletes its own day too, so keeping one day means naming the day before yesterday:
    // on 03/22 the job passes 03/20, and messages of 03/21 stay.
    const time_t twoDaysAgo = time(nullptr) - 2 * 86400;
    struct tm local {};
    gmtime_r(&twoDaysAgo, &local);
    strftime(limit, sizeof limit, "%m/%d/%Y", &local);
    expected.replace(expected.find('@'), 1, limit);
    const std::string logged = installation.ReadFile("logged");
    // Only the beginning is compared, because the failure line goes on with an error text after
    // its colon.
    EXPECT_EQ(logged.substr(0, expected.size()), expected) << c.name << ": " << logged;
    if (c.storeReadable) {
      EXPECT_EQ(KeysOf(installation), std::vector<std::string>{"CORP\\jdoe"}) << c.name;
    }
  }
}

}  // namespace

}  // namespace heraldix
