/*
 * Runs whole batches against a real store and reads the messages back to see what stayed. The
 * tests pass their own clock readings, which lets them place a batch on a chosen millisecond or
 * exactly at a delivery's expiry without waiting.
 */
#include "store/event_batch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "store/delivery_log.h"
#include "store/message_adder.h"
#include "store/message_store.h"

namespace heraldix {

namespace {

constexpr ClockReading kNow{1800000000, 998};

// A real store, environment and all, in a temporary directory.
class EventBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/heraldix-batch-XXXXXX";
    dir_ = mkdtemp(pattern);
    ASSERT_TRUE(store_.Open(dir_ + "/Heraldix.db"));
  }
  void TearDown() override {
    // The store is closed first, so its files are no longer in use when the folder is removed.
    store_.Close();
    std::system(("rm -rf " + dir_).c_str());
  }
  // Every message, "key=text", in key order.
  std::vector<std::string> Messages() {
    std::vector<std::string> found;
    ForEachRecord(store_.storeDb(), [&found](const Dbt& key, const Dbt& value) {
      found.push_back(RecordText(key) + "=" + RecordText(value));
    });
    return found;
  }
  std::string dir_;
  MessageStore store_;
};

TEST_F(EventBatchTest, StoresTheEventsInOrderOnFreeMilliseconds) {
  std::string key;
  std::string error;
  // Occupies millisecond 999, the one right after kNow, so the batch has to step around it.
  ASSERT_TRUE(StoreMessage(store_.storeDb(), "before", ClockReading{1800000000, 999}, &key, &error));
  const BatchOutcome outcome =
      StoreEventBatch(store_.storeDb(), {{"one", ""}, {"two", "k2"}, {"three", ""}}, kNow);
  EXPECT_EQ(outcome.stored, 3);
  EXPECT_EQ(outcome.repeated, 0);
  // "one" takes 998, "two" finds 999 taken and rolls over to 1800000001000, and "three" follows at
  // 1001.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"1800000000998=one", "1800000000999=before",
                                                  "1800000001000=two", "1800000001001=three"}));
}

TEST_F(EventBatchTest, PassesOverADeliveryRememberedUntilItExpires) {
  StoreEventBatch(store_.storeDb(), {{"firing", "g\nfiring\nt\nf"}}, kNow);
  // The first delivery expires at 1800000300 and this batch comes at 1800000299, so "firing" is
  // passed over. "resolved" has a different key and "plain" has none, so both are stored.
  const BatchOutcome retry = StoreEventBatch(
      store_.storeDb(),
      {{"firing", "g\nfiring\nt\nf"}, {"resolved", "g\nresolved\nt\nf"}, {"plain", ""}},
      ClockReading{kNow.seconds + kDeliveryMemorySeconds - 1, 0});
  EXPECT_EQ(retry.stored, 2);
  EXPECT_EQ(retry.repeated, 1);
  // At 1800000300 the expiry is no longer greater than the clock, so the same key is stored anew.
  const BatchOutcome late = StoreEventBatch(store_.storeDb(), {{"firing", "g\nfiring\nt\nf"}},
                                            ClockReading{kNow.seconds + kDeliveryMemorySeconds, 0});
  EXPECT_EQ(late.stored, 1) << "a delivery is forgotten once it expires";
  // The first "firing", "resolved", "plain" and the late "firing".
  EXPECT_EQ(Messages().size(), 4u);
}

TEST_F(EventBatchTest, ADeliveryTwiceInOneBatchIsStoredOnce) {
  const BatchOutcome outcome =
      StoreEventBatch(store_.storeDb(), {{"a", "same"}, {"a", "same"}}, kNow);
  EXPECT_EQ(outcome.stored, 1);
  EXPECT_EQ(outcome.repeated, 1);
}

// The delivery log is the store itself (a hard link): refused, and none of
// the batch's events stays.
TEST_F(EventBatchTest, AFailureStoresNothing) {
  ASSERT_EQ(link((dir_ + "/Heraldix.db").c_str(), (dir_ + "/" + kDeliveriesFileName).c_str()), 0);
  // The event without a key comes first, so a batch that wrote messages before meeting the failure
  // would show up as a leftover "plain".
  EXPECT_THROW(StoreEventBatch(store_.storeDb(), {{"plain", ""}, {"alert", "k"}}, kNow),
               DbException);
  EXPECT_TRUE(Messages().empty());
}

}  // namespace

}  // namespace heraldix
