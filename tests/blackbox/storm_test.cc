// Storms of simultaneous adds against a large store, as the event console
// sends them in a burst: every run waits its turn, takes the lock as soon as it
// is released, and stores its message beside the ones already there.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

constexpr int kStoredMessages = 100000;

// In a sanitizer build, the leak check at each run's end costs as much CPU
// as the rest of the run; with hundreds of runs on two cores that would push
// the last ones towards the lock budget. Every other test checks for leaks.
const Environment kNoLeakCheck = {{"ASAN_OPTIONS", "detect_leaks=0"}};

std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

// Messages of September 2001, in key order: seconds from 1000000000 on, with
// milliseconds, so every key has the form the program writes.
Records OldMessages(int count) {
  Records records;
  records.reserve(count);
  for (int i = 0; i < count; ++i) {
    std::string key = std::to_string(1000000000 + i) + std::to_string(i % 1000);
    records.emplace_back(Z(key), Z("stored message " + std::to_string(i) + " from host db" +
                                   std::to_string(i % 100) + ": disk usage above threshold"));
  }
  return records;
}

bool VerifyStore(const std::string& path) {
  return std::system(("db5.3_verify -q '" + path + "'").c_str()) == 0;
}

class Storm : public ::testing::Test {
 protected:
  // One store of kStoredMessages, made by the program (so it has the program's
  // page size) and filled by db5.3_load; each storm starts from a copy.
  static void SetUpTestSuite() {
    old_ = new Records(OldMessages(kStoredMessages));
    Installation maker;
    ASSERT_EQ(maker.Run({"-list"}).exitCode, 0);
    maker.LoadStore(*old_);
    storeBytes_ = new std::string(maker.ReadFile("Heraldix.db"));
  }
  static void TearDownTestSuite() {
    delete old_;
    delete storeBytes_;
  }

  static Records* old_;
  static std::string* storeBytes_;
};

Records* Storm::old_ = nullptr;
std::string* Storm::storeBytes_ = nullptr;

TEST_F(Storm, EveryRunOfAStormStoresItsMessage) {
  for (int size : {20, 100, 300}) {
    Installation installation;
    installation.WriteFile("Heraldix.db", *storeBytes_);
    std::map<std::string, int> expected;  // stored value -> times it must appear
    std::vector<pid_t> runs;
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < size; ++i) {
      std::string text = "storm of " + std::to_string(size) + ", run " + std::to_string(i);
      expected[Z(text)] = 1;
      runs.push_back(installation.Start({"-addtext", text}, kNoLeakCheck));
    }
    std::map<int, int> exitCodes;
    for (pid_t pid : runs) ++exitCodes[Installation::Wait(pid)];
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("storm of %d adds on %d messages: %.2f s\n", size, kStoredMessages, seconds);
    RecordProperty("seconds_" + std::to_string(size), std::to_string(seconds));

    // Every run got the lock within its budget: none gave up with exit 3,
    // however slow the machine.
    EXPECT_EQ(exitCodes, (std::map<int, int>{{0, size}})) << "storm of " << size;
    Records records = installation.Records();
    ASSERT_EQ(records.size(), old_->size() + size) << "storm of " << size;
    // New keys are of today, so the old messages come first, untouched.
    EXPECT_TRUE(std::equal(old_->begin(), old_->end(), records.begin())) << "storm of " << size;
    std::map<std::string, int> added;
    for (auto it = records.begin() + old_->size(); it != records.end(); ++it) ++added[it->second];
    EXPECT_EQ(added, expected) << "storm of " << size;
    EXPECT_TRUE(VerifyStore(installation.storePath())) << "storm of " << size;
  }
}

// Page views of users who have heard nothing are the longest a run holds the
// lock. With many of them queued and events arriving all the while, an add
// must not give up after a minute: views give way to every waiting event, so
// each add waits at most for the view in progress.
TEST_F(Storm, QueuedLongViewsNeverStarveAnAdd) {
  constexpr int kViews = 40;
  constexpr int kAdds = 20;
  Installation installation;
  installation.WriteFile("Heraldix.db", *storeBytes_);
  installation.WriteFile("Speak.templ", "speak\n$HDX::table\n");
  installation.WriteFile("NoSpeak.templ", "silent\n");

  std::vector<pid_t> views;
  for (int i = 0; i < kViews; ++i) {
    Environment view = kNoLeakCheck;
    view["QUERY_STRING"] = "x";
    view["AUTH_USER"] = "CORP\\newcomer" + std::to_string(i);
    views.push_back(installation.Start({}, view));
  }
  std::map<int, int> addExitCodes;
  double slowestAdd = 0;
  for (int i = 0; i < kAdds; ++i) {
    const auto started = std::chrono::steady_clock::now();
    RunResult add = installation.Run({"-addtext", "incident " + std::to_string(i)}, kNoLeakCheck,
                                     "", std::chrono::seconds(120));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ++addExitCodes[add.exitCode];
    slowestAdd = std::max(slowestAdd, seconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  std::map<int, int> viewExitCodes;
  for (pid_t pid : views) ++viewExitCodes[Installation::Wait(pid)];
  std::printf("%d adds among %d views of new users on %d messages: slowest add %.2f s\n", kAdds,
              kViews, kStoredMessages, slowestAdd);
  RecordProperty("slowest_add_seconds", std::to_string(slowestAdd));

  EXPECT_EQ(addExitCodes, (std::map<int, int>{{0, kAdds}})) << "no add gave up (exit 3)";
  EXPECT_EQ(viewExitCodes, (std::map<int, int>{{0, kViews}})) << "every view answered";
  int stored = 0;
  for (const auto& record : installation.Records()) {
    if (record.second.rfind("incident ", 0) == 0) ++stored;
  }
  EXPECT_EQ(stored, kAdds);
}

}  // namespace

}  // namespace heraldix
