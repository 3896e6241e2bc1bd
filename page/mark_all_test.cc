// Marking read up to a key, driven step by step through the page with a real
// store: the store changes between the two holds of the lock, as another run
// could change it, and only what the first hold read is marked.
#include "page/mark_all.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "page/notification_page.h"
#include "page/scratch_store_test_util.h"
#include "store/message_store.h"

namespace heraldix {

namespace {

const char kUser[] = "CORP\\jdoe";

std::string KeyOf(int second) { return std::to_string(1765900000LL + second) + "000"; }

class MarkAllTest : public ScratchStoreTest {
 protected:
  void SetUp() override {
    ScratchStoreTest::SetUp();
    std::ofstream(dir_ + "/NoSpeak.templ") << "$HDX::message";
    std::ofstream(dir_ + "/Speak.templ") << "$HDX::message";
  }

 public:
  SeenKeys Seen() { return ScratchStoreTest::Seen(kUser); }
  void WriteSeen(const SeenKeys& seen) {
    std::string error;
    EXPECT_TRUE(WriteSeenList(*records_, kUser, seen, &error));
  }

  PageSettings Settings() {
    PageSettings settings{dir_, 30, 10, dir_, CriticalPattern(), 60};
    std::string error;
    EXPECT_TRUE(settings.critical.Compile("^alarm", &error)) << error;
    return settings;
  }

  // The view that marks nothing, as the start page polls it: it leaves the
  // user's view index, with the critical verdicts, for the next request.
  void Look() {
    NotificationPage page(PageRequest{"GET", kUser, false, "mark=no"}, Settings());
    ASSERT_TRUE(page.Judge());
    page.Build(records_.get());
    page.Finish();
    ASSERT_TRUE(page.HasIndexNotes());
    page.StoreIndexNotes(*records_);
  }

  // Marks read up to `upTo` as the page does, running `between` once the
  // first hold is over; returns the answer.
  std::string MarkUpTo(const std::string& upTo, const std::function<void()>& between) {
    NotificationPage page(PageRequest{"POST", kUser, false, "mark=no&ackupto=" + upTo}, Settings());
    EXPECT_TRUE(page.Judge()) << page.response();
    page.Build(records_.get());
    EXPECT_TRUE(page.WantsSecondHold()) << page.response();
    page.MatchBetweenHolds();
    between();
    page.Build(records_.get());
    EXPECT_FALSE(page.WantsSecondHold());
    page.Finish();
    return page.response();
  }
};

std::string MarkedLine(const std::string& answer) {
  const std::string start = "\tC.Marked \"";
  const std::size_t at = answer.find(start);
  if (at == std::string::npos) return "<none>";
  return answer.substr(at + start.size(), answer.find('"', at + start.size()) - at - start.size());
}

TEST_F(MarkAllTest, OnlyWhatTheFirstHoldReadIsMarked) {
  const struct {
    const char* name;
    std::function<void(MarkAllTest&)> between;
    std::vector<std::string> heard;  // the seen list after
    const char* marked;
    std::function<void(MarkAllTest&)> landed;  // checks the change happened
  } cases[] = {
      {"a message added below the key (a clock set back)",
       [](MarkAllTest& t) { t.AddMessage(KeyOf(2) + "5", "late"); },
       {KeyOf(1), KeyOf(3), KeyOf(5)},
       "3",
       [](MarkAllTest& t) {
         EXPECT_TRUE(t.records_->HasMessage(KeyOf(2) + "5"));
         EXPECT_FALSE(t.Seen().Contains(KeyOf(2) + "5"));
       }},
      {"another browser acknowledged one",
       [](MarkAllTest& t) { t.WriteSeen(SeenKeys{KeyOf(3)}); },
       {KeyOf(1), KeyOf(3), KeyOf(5)},
       "2",
       [](MarkAllTest& t) { EXPECT_TRUE(t.Seen().Contains(KeyOf(3))); }},
      {"the oldest message was deleted",
       [](MarkAllTest& t) { t.Delete(KeyOf(1)); },
       {KeyOf(3), KeyOf(5)},
       "2",
       [](MarkAllTest& t) { EXPECT_FALSE(t.records_->HasMessage(KeyOf(1))); }},
  };
  for (const auto& c : cases) {
    // Read from the view index an earlier poll left, or by walking the store.
    for (bool looked : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (looked ? ", after a poll" : ", without a view index"));
      TearDown();
      SetUp();
      // 1, 3, 5 ordinary; 4 critical; 6 newer than the key.
      for (int i : {1, 3, 4, 5, 6}) AddMessage(KeyOf(i), i == 4 ? "alarm: disk" : "note");
      if (looked) Look();
      const std::string answer = MarkUpTo(KeyOf(5), [&] { c.between(*this); });
      EXPECT_EQ(Seen().Sorted(), c.heard) << answer;
      EXPECT_EQ(MarkedLine(answer), c.marked) << answer;
      c.landed(*this);
    }
  }
}

}  // namespace

}  // namespace heraldix
