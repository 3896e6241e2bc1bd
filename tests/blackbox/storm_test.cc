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
#include <utility>
#include <vector>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

constexpr int kStoredMessages = 100000;
// A run gives up after waiting this long for the lock.
constexpr double kLockBudgetSeconds = 60;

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

    EXPECT_EQ(exitCodes, (std::map<int, int>{{0, size}})) << "storm of " << size;
    // Generous: a storm must not come near the point where runs give up.
    EXPECT_LT(seconds, kLockBudgetSeconds / 2) << "storm of " << size;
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

}  // namespace

}  // namespace heraldix
