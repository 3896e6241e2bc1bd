/*
 * Tests the parsing of the date limit, the day comparison and the deletion of a whole store. The
 * first two run tables of inputs and expected results, with the input streamed into each failure
 * message to identify the row. The last writes a real B-tree file in a temporary folder, reopens
 * it read-only and checks both the report stream and standard error.
 */
#include "store/message_deleter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace heraldix {

namespace {

TEST(ParseDateLimit, TakesOnlyARealDateWrittenMonthDayYear) {
  static const struct {
    const char* text;
    bool taken;
    int month, day, year;
  } cases[] = {
      {"03/20/2003", true, 3, 20, 2003},  {"3/2/2003", true, 3, 2, 2003},
      {"12/31/1999", true, 12, 31, 1999}, {"02/29/2004", true, 2, 29, 2004},
      {"02/29/2000", true, 2, 29, 2000},  {"02/29/1900", false, 0, 0, 0},  // not a leap year
      {"02/29/2003", false, 0, 0, 0},     {"04/31/2003", false, 0, 0, 0},
      {"00/10/2003", false, 0, 0, 0},     {"13/01/2003", false, 0, 0, 0},
      {"01/00/2003", false, 0, 0, 0},     {"01/32/2003", false, 0, 0, 0},
      {"20/03/2003", false, 0, 0, 0},  // day first
      {"20030320", false, 0, 0, 0},       {"2003-03-20", false, 0, 0, 0},
      {"2003/03/20", false, 0, 0, 0},     {"03/20/03", false, 0, 0, 0},
      {"03/20/20030", false, 0, 0, 0},    {"003/20/2003", false, 0, 0, 0},
      {"01/01/0000", false, 0, 0, 0},     {"", false, 0, 0, 0},
      {"2003", false, 0, 0, 0},           {"03/2003", false, 0, 0, 0},
      {"1/2/3/2004", false, 0, 0, 0},     {" 3/20/2003", false, 0, 0, 0},
      {"3/20/2003 ", false, 0, 0, 0},     {"+3/20/2003", false, 0, 0, 0},
      {"3/-2/2003", false, 0, 0, 0},      {"a/b/c", false, 0, 0, 0},
      {"13/40/2003", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Minus one occurs in no accepted date, so a field the parser left unset fails the comparisons
    // below.
    DateLimit limit{-1, -1, -1};
    EXPECT_EQ(ParseDateLimit(c.text, &limit), c.taken) << c.text;
    if (!c.taken) continue;
    EXPECT_EQ(limit.month, c.month) << c.text;
    EXPECT_EQ(limit.day, c.day) << c.text;
    EXPECT_EQ(limit.year, c.year) << c.text;
  }
}

TEST(IsOnOrBefore, IncludesTheGivenDay) {
  // std::tm counts years from 1900 and months from 0: 20 March 2003 becomes tm_year 103, tm_mon 2
  // and tm_mday 20.
  auto date = [](int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    return t;
  };
  // The year decides before the month and the month before the day: 31 December 2002 comes before
  // 20 March 2003 although its month and day are both larger.
  static const struct {
    int year, month, day;
    DateLimit limit;
    bool removed;
  } cases[] = {
      {2003, 3, 20, {3, 20, 2003}, true},  {2003, 3, 21, {3, 20, 2003}, false},
      {2002, 12, 31, {3, 20, 2003}, true}, {2003, 2, 28, {3, 1, 2003}, true},
      {2003, 3, 1, {3, 1, 2003}, true},    {2003, 3, 2, {3, 1, 2003}, false},
      {2004, 1, 1, {12, 31, 2003}, false}, {2003, 12, 31, {12, 31, 2003}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsOnOrBefore(date(c.year, c.month, c.day), c.limit), c.removed)
        << c.year << "-" << c.month << "-" << c.day << " vs " << c.limit.month << "/" << c.limit.day
        << "/" << c.limit.year;
  }
}

// "Deleting ..." was written before the deletion, so a deletion that failed
// was still counted by the daily clean-up. A store that refuses every change
// (opened read-only) gets no report line at all.
TEST(DeleteAllMessages, ReportsADeletionOnlyOnceItIsDone) {
  char folder[] = "/tmp/heraldix-deleter-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/store.db";
  {
    Db store(nullptr, 0);
    store.open(nullptr, path.c_str(), nullptr, DB_BTREE, DB_CREATE, 0600);
    for (const char* key : {"1048161600", "1048161601"}) {
      // The sizes count the closing NUL: ten digits make 11 bytes, and the four letters of the
      // value make 5.
      Dbt k(const_cast<char*>(key), 11);
      Dbt v(const_cast<char*>("text"), 5);
      store.put(nullptr, &k, &v, 0);
    }
    store.close(0);
  }
  Db store(nullptr, 0);
  store.set_error_stream(nullptr);
  store.open(nullptr, path.c_str(), nullptr, DB_BTREE, DB_RDONLY, 0);
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(DeleteAllMessages(store, out));
  const std::string reported = testing::internal::GetCapturedStderr();
  // open_memstream brings text and size up to date on a flush or close, so the stream is closed
  // before they are read; the buffer is then the test's to free.
  std::fclose(out);
  EXPECT_EQ(std::string(text, size), "") << "nothing was deleted, so nothing is reported";
  EXPECT_EQ(reported.rfind("Heraldix DB: ", 0), 0u) << reported;
  std::free(text);
  store.close(0);
  // rmdir removes only an empty folder, so the file goes first.
  std::remove(path.c_str());
  rmdir(folder);
}

}  // namespace

}  // namespace heraldix
