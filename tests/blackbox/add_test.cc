// Adding messages: texts, keys, and adds that must never lose a message.
#include <gtest/gtest.h>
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
