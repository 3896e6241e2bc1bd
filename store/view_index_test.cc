/*
 * Checks the record's text form without a database, and the dropping of records in a real store
 * under a temporary directory. The format tests start from SampleRecord or from hand-written
 * bodies; WithCheckSum gives the latter a correct sum, so that their shape is what gets them
 * refused. The fixture opens a MessageStore because a ViewIndexStore needs an open store's handle.
 */
#include "store/view_index.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "store/message_store.h"

namespace heraldix {

namespace {

ViewIndexRecord SampleRecord() {
  ViewIndexRecord record;
  record.firstKey = "1765900000000";
  // Above 2147483647, so a CRC that passed through a signed 32-bit number would not come back the
  // same.
  record.seen = SeenListStamp{27, 4000000000u};
  // The line feed and the blank at the end survive only if the reader goes by the stored length,
  // here 26.
  record.critical = "disk (full|gone)\nline two ";
  record.highKey = "1765900100999";
  record.unheard = {{"1765900000000", CriticalFlag::kUnknown},
                    {"1765900050001", CriticalFlag::kMarked},
                    {"1765900100999", CriticalFlag::kNotMarked}};
  record.heard = {"1765900000001", "1765900050000"};
  return record;
}

// A value with a correct check sum around `body`, for bodies of the wrong shape.
std::string WithCheckSum(const std::string& body) {
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(body.data()),
                          static_cast<uInt>(body.size()));
  return "heraldix-view-index 1 " + std::to_string(crc) + "\n" + body;
}

TEST(ViewIndexRecord, RoundTripsEveryField) {
  const ViewIndexRecord record = SampleRecord();
  EXPECT_EQ(ParseViewIndexRecord(FormatViewIndexRecord(record)), record);
  // Covers the empty lines: no first or high key, an empty critical text and both counts 0.
  EXPECT_EQ(ParseViewIndexRecord(FormatViewIndexRecord(ViewIndexRecord{})), ViewIndexRecord{})
      << "an empty store's record";
}

// Whatever happened to a stored value, a damaged one is never read as a record.
TEST(ViewIndexRecord, ADamagedValueIsNoRecord) {
  const std::string value = FormatViewIndexRecord(SampleRecord());
  // Runs from the empty value to the one that lacks just its last line feed.
  for (std::size_t length = 0; length < value.size(); ++length)
    EXPECT_EQ(ParseViewIndexRecord(value.substr(0, length)), std::nullopt) << "cut at " << length;
  for (std::size_t at = 0; at < value.size(); ++at) {
    std::string flipped = value;
    // Flips a single bit, which a CRC-32 always detects. A digit may turn into another digit, '1'
    // into '5', so the line can still look well formed and only the sum gives it away.
    flipped[at] ^= 0x04;
    EXPECT_EQ(ParseViewIndexRecord(flipped), std::nullopt) << "byte " << at << " changed";
  }
  EXPECT_EQ(ParseViewIndexRecord(value + "x"), std::nullopt) << "bytes after the record";
}

TEST(ViewIndexRecord, AWholeValueOfTheWrongShapeIsNoRecord) {
  // These lines are valid, so a case built on them fails through what follows. The two cases about
  // the critical text and the stamp bring their own first lines.
  const char* const kHeads = "first 1\nseen 0 0\ncritical 0 \nhigh 3\n";
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"unheard keys out of order", std::string(kHeads) + "unheard 2\n3:u 1:u\nheard 0\n\n"},
      {"an unheard key twice", std::string(kHeads) + "unheard 2\n1:u 1:u\nheard 0\n\n"},
      {"an unknown flag", std::string(kHeads) + "unheard 1\n1:x\nheard 0\n\n"},
      {"fewer keys than counted", std::string(kHeads) + "unheard 2\n1:u\nheard 0\n\n"},
      {"a key that is no message key", std::string(kHeads) + "unheard 1\nab:u\nheard 0\n\n"},
      {"heard keys out of order", std::string(kHeads) + "unheard 0\n\nheard 2\n3 1\n"},
      {"a critical text longer than the record", "first 1\nseen 0 0\ncritical 99 x\n"},
      {"a stamp that is no number", "first 1\nseen 0 x\ncritical 0 \nhigh 3\nunheard 0\n\nheard 0\n\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseViewIndexRecord(WithCheckSum(c.body)), std::nullopt) << c.name;
  }
  // One key more than kIndexedHeardKeys allows.
  std::string tooManyHeard = std::string(kHeads) + "unheard 0\n\nheard 102\n";
  // Gives "1100", "1101" and so on up to "1201": equally long and ascending, so that nothing but
  // their number is wrong.
  for (int i = 0; i < 102; ++i) tooManyHeard += (i > 0 ? " 1" : "1") + std::to_string(100 + i);
  EXPECT_EQ(ParseViewIndexRecord(WithCheckSum(tooManyHeard + "\n")), std::nullopt)
      << "more heard keys than a view shows";
  const std::string other = FormatViewIndexRecord(SampleRecord());
  // The first 21 characters are the magic up to and including its "1"; the sum and the body stay
  // as they were, so only the version differs.
  EXPECT_EQ(ParseViewIndexRecord("heraldix-view-index 2" + other.substr(21)), std::nullopt)
      << "a later version";
}

TEST(SeenListStamp, TellsListsOfTheSameLengthApart) {
  EXPECT_EQ(StampOfSeenList(""), SeenListStamp{});
  // Equal in length and different in the last digit, so the CRC alone must tell them apart. In the
  // pair after it the extra blank changes the length as well.
  EXPECT_FALSE(StampOfSeenList("1765900000001 1765900000002") ==
               StampOfSeenList("1765900000001 1765900000003"));
  EXPECT_FALSE(StampOfSeenList("1765900000001") == StampOfSeenList("1765900000001 "));
}

class ViewIndexStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to the literal, because mkdtemp writes the chosen name into it.
    char pattern[] = "/tmp/heraldix-views-XXXXXX";
    dir_ = mkdtemp(pattern);
    ASSERT_TRUE(store_.Open(dir_ + "/Heraldix.db"));
  }
  void TearDown() override {
    // Closed before the directory is removed, so that the store's last writes still find their
    // files.
    store_.Close();
    std::system(("rm -rf '" + dir_ + "'").c_str());
    db_env_set_func_open(nullptr);
  }
  std::string dir_;
  MessageStore store_;
};

TEST_F(ViewIndexStoreTest, DeletesDropEveryUsersRecordAndCreateNoDatabase) {
  // With no database yet, the drop must succeed and, as the next line checks, leave none behind.
  ASSERT_TRUE(DropViewIndexes(store_.storeDb(), dir_));
  EXPECT_FALSE(ViewIndexStore(store_.storeDb(), dir_, false).isOpen()) << "created by a drop";
  {
    // The block closes this handle before DropViewIndexes opens the same database.
    ViewIndexStore index(store_.storeDb(), dir_, true);
    // Two users, so that a drop reaching only one record would be noticed.
    index.Write("CORP\\anna", "a");
    index.Write("CORP\\ben", "b");
    ASSERT_EQ(index.Read("CORP\\anna"), "a");
  }
  ASSERT_TRUE(DropViewIndexes(store_.storeDb(), dir_));
  ViewIndexStore index(store_.storeDb(), dir_, false);
  // The drop empties the database without removing it, so it still opens without `create`.
  ASSERT_TRUE(index.isOpen());
  EXPECT_EQ(index.Read("CORP\\anna"), std::nullopt);
  EXPECT_EQ(index.Read("CORP\\ben"), std::nullopt);
}

}  // namespace

}  // namespace heraldix
