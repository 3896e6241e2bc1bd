// Adding messages: texts, keys, and adds that must never lose a message.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <set>
#include <sstream>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

long NowSeconds() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return now.tv_sec;
}

// An add whose transaction is committed but whose closing write-back of the
// store fails (here: the store may not grow, as on a full disk) has stored
// its event: the log holds it. The run says what failed and still ends with
// 0, since a retry by the console would store the event twice; the next run
// writes it into the store, once.
TEST(Add, AFailedWriteBackAfterTheCommitIsReportedAndTheEventKept) {
  Installation installation;
  std::vector<std::pair<std::string, std::string>> records;
  // A store larger than a log file, so that only the store's growth fails.
  for (int i = 0; i < 600; ++i) {
    records.emplace_back(std::to_string(1048161600 + i) + std::string(1, '\0'),
                         std::string(900, 'x') + std::string(1, '\0'));
  }
  installation.LoadStore(records);
  installation.Add("first");
  struct stat store {};
  ASSERT_EQ(stat(installation.storePath().c_str(), &store), 0);
  const std::string text = std::string(3000, 'y') + " the event";
  RunResult added = installation.Run(
      {"-addtext", text}, {{"HERALDIX_TEST_FILE_SIZE_LIMIT", std::to_string(store.st_size)}});
  EXPECT_NE(added.err.find("File too large"), std::string::npos)
      << "the write-back did not fail: " << added.err;
  EXPECT_NE(added.err.find("the event was stored, but closing the store failed"), std::string::npos)
      << added.err;
  EXPECT_EQ(added.exitCode, 0);
  RunResult list = installation.Run({"-list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  std::size_t found = 0;
  for (std::size_t at = list.out.find(text); at != std::string::npos;
       at = list.out.find(text, at + 1)) {
    ++found;
  }
  EXPECT_EQ(found, 1u) << "the event is in the store exactly once";
}

TEST(Add, StoresTheCleanedTextUnderATimeKey) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
    Environment env;
    std::string stored;
  } cases[] = {
      {"command line", {"-addtext", "Disk full on db01"}, {}, "Disk full on db01"},
      {"environment", {"-add"}, {{"EVENT_TEXT", "CPU hot"}}, "CPU hot"},
      {"command line wins", {"-addtext", "given"}, {{"EVENT_TEXT", "ignored"}}, "given"},
      {"empty -addtext takes the environment", {"-addtext", ""}, {{"EVENT_TEXT", "env"}}, "env"},
      {"no text at all", {"-add"}, {}, "Please define the environment variable EVENT_TEXT."},
      {"markup blanked",
       {"-addtext", "Job \"x\" (98%) <b>{[a]}</b> it's C:\\"},
       {},
       "Job  x   98%   b   a   /b  it s C: "},
      {"bytes above 0x7F and controls stay",
       {"-addtext", "caf\xC3\xA9\t\x01:"},
       {},
       "caf\xC3\xA9\t\x01:"},
  };
  for (const auto& c : cases) {
    Installation installation;
    long before = NowSeconds();
    RunResult result = installation.Run(c.args, c.env);
    long after = NowSeconds();
    EXPECT_EQ(result.exitCode, 0) << c.name;
    EXPECT_EQ(result.out + result.err, "") << c.name;
    auto records = installation.Records();
    ASSERT_EQ(records.size(), 1u) << c.name;
    const std::string& key = records[0].first;
    ASSERT_EQ(key.size(), 14u) << c.name << ": ten digits of seconds, three of milliseconds";
    EXPECT_EQ(key.back(), '\0') << c.name;
    EXPECT_EQ(key.find_first_not_of("0123456789"), key.size() - 1) << c.name;
    long seconds = std::stol(key.substr(0, 10));
    EXPECT_GE(seconds, before) << c.name;
    EXPECT_LE(seconds, after) << c.name;
    EXPECT_EQ(records[0].second, c.stored + std::string(1, '\0')) << c.name;
  }
}

TEST(Add, FiftySimultaneousAddsKeepEveryMessage) {
  Installation installation;
  std::vector<pid_t> runs;
  for (int i = 0; i < 50; ++i) {
    runs.push_back(installation.Start({"-addtext", "event " + std::to_string(i)}));
  }
  for (pid_t pid : runs) EXPECT_EQ(Installation::Wait(pid), 0);
  std::set<std::string> texts;
  for (const auto& record : installation.Records()) texts.insert(record.second);
  EXPECT_EQ(texts.size(), 50u);
}

TEST(Add, ABurstIsListedInTheOrderItWasAdded) {
  // Adds a few milliseconds apart: keys whose milliseconds have one, two and
  // three digits sort by time, not by text (:005 before :040 before :100).
  Installation installation;
  const int count = 30;
  for (int i = 0; i < count; ++i) installation.Add("event " + std::to_string(i));
  RunResult list = installation.Run({"-list"});
  std::istringstream lines(list.out);
  std::string line;
  std::string previousTime;
  int index = 0;
  while (std::getline(lines, line)) {
    std::string::size_type separator = line.find(" : ");
    ASSERT_NE(separator, std::string::npos) << line;
    EXPECT_EQ(line.substr(separator + 3), "event " + std::to_string(index++)) << list.out;
    EXPECT_LT(previousTime, line.substr(0, separator)) << list.out;
    previousTime = line.substr(0, separator);
  }
  EXPECT_EQ(index, count);
}

TEST(Add, AStoreThatIsNoDatabaseFailsTheAddAndStaysUntouched) {
  Installation installation;
  const std::string garbage(5000, 'x');
  installation.WriteFile("Heraldix.db", garbage);
  RunResult result = installation.Run({"-addtext", "lost?"});
  EXPECT_NE(result.exitCode, 0) << "an event that was not stored must not look stored";
  EXPECT_NE(result.err.find("Heraldix DB: " + installation.storePath() + " "), std::string::npos)
      << result.err;
  EXPECT_EQ(installation.ReadFile("Heraldix.db"), garbage);
}

}  // namespace

}  // namespace heraldix
