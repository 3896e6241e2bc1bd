/*
 * Checks the choice and cleaning of text on plain strings, then stores messages in a real database
 * file to see which keys they get. The fixture opens that file without an environment, so
 * StoreMessage is exercised on a bare handle.
 */
#include "store/message_adder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "store/message_store.h"

namespace heraldix {

namespace {

TEST(CleanMessageText, BlanksMarkupCharactersAndKeepsLength) {
  static const struct {
    const char* text;
    const char* cleaned;
  } cases[] = {
      {"Disk full on db01", "Disk full on db01"},
      {"\"<>'{[]}()\\", "           "},
      {"Job \"nightly\" (98%) done", "Job  nightly   98%  done"},
      {"a:b;c&d$e\t\xE4", "a:b;c&d$e\t\xE4"},
  };
  // Each removed character becomes exactly one blank, so eleven of them give eleven blanks. A tab
  // and a byte above 127 pass through unchanged.
  for (const auto& c : cases) EXPECT_EQ(CleanMessageText(c.text), c.cleaned) << c.text;
}

TEST(ChooseMessageText, PrefersCommandLineThenEnvironment) {
  EXPECT_EQ(ChooseMessageText("given", "event"), "given");
  EXPECT_EQ(ChooseMessageText("", "event"), "event");
  EXPECT_EQ(ChooseMessageText("", ""), "Please define the environment variable EVENT_TEXT.");
}

// A real store in a temporary directory, opened through its own handle.
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/heraldix-store-XXXXXX";
    dir_ = mkdtemp(pattern);
    db_.open(nullptr, (dir_ + "/Heraldix.db").c_str(), nullptr, DB_BTREE, DB_CREATE, 0644);
  }
  void TearDown() override {
    db_.close(0);
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string Get(const std::string& key) {
    // Keys are stored with their terminating NUL, so without the + 1 the lookup would find
    // nothing.
    Dbt k(const_cast<char*>(key.c_str()), static_cast<u_int32_t>(key.size() + 1));
    Dbt v;
    return db_.get(nullptr, &k, &v, 0) == 0 ? RecordText(v) : "<missing>";
  }
  std::string dir_;
  Db db_{nullptr, 0};
};

TEST_F(StoreFixture, SameMillisecondTakesTheNextFreeKey) {
  std::string key, error;
  const ClockReading moment{1048161600, 998};
  ASSERT_TRUE(StoreMessage(db_, "first", moment, &key, &error)) << error;
  EXPECT_EQ(key, "1048161600998");
  ASSERT_TRUE(StoreMessage(db_, "second", moment, &key, &error)) << error;
  EXPECT_EQ(key, "1048161600999");
  // All three calls pass the same moment: 998 and 999 are taken by now, so the milliseconds wrap
  // to 000 and the seconds go up by one.
  ASSERT_TRUE(StoreMessage(db_, "third", moment, &key, &error)) << error;
  EXPECT_EQ(key, "1048161601000") << "rolls over into the next second";
  // Reading all three back shows that no later message replaced an earlier one.
  EXPECT_EQ(Get("1048161600998"), "first");
  EXPECT_EQ(Get("1048161600999"), "second");
  EXPECT_EQ(Get("1048161601000"), "third");
}

TEST(StoreMessage, ReportsAStoreThatIsNotOpen) {
  // The handle is created but never opened, so the put fails and StoreMessage has to turn the
  // exception into false and a text.
  Db closed(nullptr, 0);
  std::string key, error;
  EXPECT_FALSE(StoreMessage(closed, "lost?", ClockReading{1048161600, 5}, &key, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace

}  // namespace heraldix
