// Listing the store: every record, in key order, with its shown key.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/blackbox/installation.h"
#include "tests/blackbox/lock_holder.h"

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

// An action on a store that cannot be read must not end with exit code 0 and
// nothing printed, as if the store were empty: it fails the run.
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

// A listing or report lost on a full disk must not end with 0: the clean-up
// job and the administrator would take it for done.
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

// `heraldix -list | head`: the reader is gone before the listing is
// written. The run says so with exit code 6 instead of dying of SIGPIPE.
TEST(Output, AReaderThatWentAwayIsAnOutputFailure) {
  Installation installation;
  installation.LoadStore({{Z("1048161600"), Z("one")}});
  int output = -1;
  const pid_t list = installation.Start({"-list"}, {}, nullptr, &output);
  ASSERT_EQ(close(output), 0) << "the reader goes away";
  EXPECT_EQ(Installation::Wait(list), 6);
}

// The files the process `pid` has open whose names begin with `folder` + "/".
std::vector<std::string> OpenFilesIn(pid_t pid, const std::string& folder) {
  std::vector<std::string> found;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = opendir(fds.c_str());
  if (listing == nullptr) return found;
  while (dirent* entry = readdir(listing)) {
    char target[4096];
    const ssize_t size = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (size <= 0) continue;
    const std::string name(target, static_cast<std::size_t>(size));
    if (name.rfind(folder + "/", 0) == 0) found.push_back(name);
  }
  closedir(listing);
  return found;
}

// The listing waits in a temporary file while the store is locked: in the
// folder TMPDIR names, else on disk in /var/tmp (not in /tmp, which may be
// memory). It is seen there while the run waits for the lock.
TEST(List, TheListingWaitsInTheTemporaryFolderTmpdirNames) {
  Installation installation;
  installation.Add("one");
  const std::string own = installation.dir() + "/spill";
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  const struct {
    const char* what;
    Environment env;
    std::string folder;  // where the listing must wait
  } cases[] = {
      {"TMPDIR set", {{"TMPDIR", own}}, own},
      {"TMPDIR naming no folder", {{"TMPDIR", own + "/missing"}}, "/var/tmp"},
      {"no TMPDIR", {}, "/var/tmp"},
  };
  for (const auto& c : cases) {
    LockHolder lock(installation.storePath() + ".lck");
    int output = -1;
    const pid_t list = installation.Start({"-list"}, c.env, nullptr, &output);
    std::vector<std::string> spilled;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (spilled.empty() && std::chrono::steady_clock::now() < deadline) {
      spilled = OpenFilesIn(list, c.folder);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(spilled.size(), 1u) << c.what << ": no open file in " << c.folder;
    if (!spilled.empty()) {
      EXPECT_NE(spilled[0].find("(deleted)"), std::string::npos) << c.what << ": " << spilled[0];
    }
    lock.Release();
    std::string listed;
    char buffer[4096];
    for (ssize_t got; (got = read(output, buffer, sizeof buffer)) > 0;) listed.append(buffer, got);
    close(output);
    EXPECT_EQ(Installation::Wait(list), 0) << c.what;
    EXPECT_NE(listed.find(" : one\n"), std::string::npos) << c.what << ": " << listed;
  }
}

// Stored texts keep their bytes, but a listing shows control characters
// visibly: a line feed in a text must not forge a second record line, nor an
// escape sequence reach the administrator's terminal.
TEST(List, ControlCharactersAreShownVisiblyAndStoredUnchanged) {
  static const struct {
    std::string stored;
    std::string listed;
  } cases[] = {
      {"two\n2003/03/20 13:00:00:005 : forged", "two\\n2003/03/20 13:00:00:005 : forged"},
      {"red \x1b[31mALERT\x1b[0m", "red \\x1b[31mALERT\\x1b[0m"},
      {"tab\tcr\rdel\x7f bell\x07", "tab\\tcr\\rdel\\x7f bell\\x07"},
      {"back\\slash and caf\xc3\xa9", "back\\slash and caf\xc3\xa9"},
      // C1 controls: 0x9b is a terminal's one-byte CSI, U+009B its UTF-8 form.
      {"raw \x9b"
       "31mRED \x85next",
       "raw \\x9b31mRED \\x85next"},
      {"utf-8 \xc2\x9b"
       "31mRED \xc2\x85",
       "utf-8 \\xc2\\x9b31mRED \\xc2\\x85"},
      // 0x9b inside a UTF-8 character (U+015B) is text, and so is U+00A0.
      {"\xc5\x9b and \xc2\xa0 stay", "\xc5\x9b and \xc2\xa0 stay"},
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
