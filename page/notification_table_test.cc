/*
 * Checks the markup and speech of single messages, then the choice of rows from long runs of keys.
 * The chooser tests need no store: they offer generated keys straight to a RowChooser, with a seen
 * list filled beforehand or left empty, and compare the result with counts and keys worked out by
 * hand.
 */
#include "page/notification_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace heraldix {

namespace {

const char kNewRow[] =
    "<tr>\n<td width=\"23%\"><!--mstheme--><font face=\"verdana, arial, helvetica\">"
    "2003/03/20 12:00:00:005<!--mstheme--></font></td>\n"
    "  <td width=\"77%\"><!--mstheme--><font face=\"verdana, arial, helvetica\">"
    "Disk full<!--mstheme--></font></td>\n</tr>\n\n";
const char kSeenRow[] =
    "<tr>\n<td width=\"23%\" bgcolor=\"#C0C0C0\"><!--mstheme--><font face=\"verdana, arial, "
    "helvetica\">2003/03/20 12:00:00:005<!--mstheme--></font></td>\n"
    "<td width=\"77%\" bgcolor=\"#C0C0C0\"><!--mstheme--><font face=\"verdana, arial, "
    "helvetica\">Disk full<!--mstheme--></font></td>\n</tr>\n\n";

TEST(AddMessageRow, NewMessageIsWhiteSpokenAndMarked) {
  NotificationTable table;
  AddMessageRow("10481616005", "Disk full", &table);
  EXPECT_EQ(table.tableRows, kNewRow);
  EXPECT_EQ(table.speechScript,
            "\tC.Speak \"March 20th, 2003, 12:00:00. Disk full\"\n"
            "\tC.Speak \"\\pau=1000\\\"\n");
  EXPECT_EQ(table.newCount, 1);
  EXPECT_EQ(table.seenCount, 0);
  // A default table has marksNew set and namesKeys unset, hence the key in the list and no key
  // line in the script above.
  EXPECT_TRUE(table.seenKeys.Contains("10481616005"));
}

TEST(AddMessageRow, AnnouncedMessageIsGreyAndSilent) {
  NotificationTable table;
  table.seenKeys = {"10481616005"};
  AddMessageRow("10481616005", "Disk full", &table);
  EXPECT_EQ(table.tableRows, kSeenRow);
  EXPECT_EQ(table.speechScript, "");
  EXPECT_EQ(table.newCount, 0);
  EXPECT_EQ(table.seenCount, 1);
}

}  // namespace

}  // namespace heraldix

namespace heraldix {

namespace {

// Every number used here gives ten digits, so the text order of the keys is also their numeric
// order, as the chooser's ascending input requires.
std::string KeyOf(int i) { return std::to_string(1048161600 + i); }

// Offers keys 0 to 999 (oldest first); `heard(i)` says which are in the list.
RowChooser* Choose(SeenKeys* seen, bool (*heard)(int), std::unique_ptr<RowChooser>* chooser) {
  for (int i = 0; i < 1000; ++i) {
    if (heard(i)) seen->Insert(KeyOf(i));
  }
  *chooser = std::make_unique<RowChooser>(*seen);
  // The record is the key plus a NUL byte, so the key comparisons in the test also show that
  // Chosen cuts that byte off.
  for (int i = 0; i < 1000; ++i) (*chooser)->Offer(KeyOf(i), KeyOf(i) + std::string(1, '\0'));
  return chooser->get();
}

TEST(RowChooser, ShowsTheNewestUnheardWhereverTheyLieAndCountsThemAll) {
  // The expected numbers follow from the two limits. With only key 3 unheard, 101 of the 999 heard
  // rows join it, making 102. With even keys heard, the newest 100 odd keys run from 999 down to
  // 801, and 101 heard rows bring the total to 201.
  const struct {
    const char* name;
    bool (*heard)(int);
    int unheard;
    int firstNew;       // newest unheard key shown
    int lastNew;        // oldest unheard key shown
    std::size_t shown;  // rows in all
  } cases[] = {
      {"one old unheard below 999 heard", [](int i) { return i != 3; }, 1, 3, 3, 102},
      {"nothing heard", [](int) { return false; }, 1000, 999, 900, 100},
      {"every other heard", [](int i) { return i % 2 == 0; }, 500, 999, 801, 201},
  };
  for (const auto& c : cases) {
    SeenKeys seen;
    std::unique_ptr<RowChooser> holder;
    RowChooser* chooser = Choose(&seen, c.heard, &holder);
    EXPECT_EQ(chooser->unheard(), c.unheard) << c.name;
    const std::vector<ChosenRow> rows = chooser->Chosen();
    EXPECT_EQ(rows.size(), c.shown) << c.name;
    std::vector<std::string> news;
    std::vector<std::string> keys;
    int heardShown = 0;
    for (const ChosenRow& row : rows) {
      keys.push_back(row.key);
      EXPECT_EQ(row.heard, seen.Contains(row.key)) << c.name;
      if (row.heard) {
        ++heardShown;
      } else {
        news.push_back(row.key);
      }
    }
    EXPECT_LE(heardShown, kMaxSeenRows) << c.name;
    ASSERT_FALSE(news.empty()) << c.name;
    EXPECT_EQ(news.front(), KeyOf(c.firstNew)) << c.name;
    EXPECT_EQ(news.back(), KeyOf(c.lastNew)) << c.name;
    EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend())) << c.name << ": newest first";
  }
}

// The older unheard messages are kept for the critical expression; past the
// memory budget only the marked ones stay, and none of those is ever lost.
TEST(RowChooser, KeepsEveryOlderAlarmWithinItsMemoryBudget) {
  CriticalPattern critical;
  std::string error;
  ASSERT_TRUE(critical.Compile("^critical:", &error));
  SeenKeys seen;
  RowChooser chooser(seen);
  chooser.KeepOlderUnheard(&critical);
  // Each kept message counts for about 1,020 bytes with its record, so the 16 MiB budget is first
  // passed after some 16,450 of them and again after about as many more.
  const int count = 40000;  // 40,000 texts of 1 KiB: past the budget twice
  const std::string filler(1000, 'x');
  std::set<std::string> alarms;
  for (int i = 0; i < count; ++i) {
    const std::string key = KeyOf(i);
    const bool alarm = i % 997 == 0;
    // The newest 100 messages remain chosen rows and never reach the older list. The alarms are
    // the 41 multiples of 997 from 0 to 39,880, all below the limit of 39,900.
    if (alarm && i < count - kMaxNewRows) alarms.insert(key);
    chooser.Offer(key, key + std::string(1, '\0'), (alarm ? "critical: " : "ordinary ") + filler);
  }
  const std::vector<ViewRow> older = chooser.TakeOlderUnheard();
  std::size_t bytes = 0;
  std::set<std::string> kept;
  for (const ViewRow& row : older) {
    bytes += row.text.size();
    // Ordinary texts gathered since the last thinning may still be in the list, so only the marked
    // ones are compared with the expected alarms.
    if (critical.Marks(row.text)) kept.insert(row.key);
  }
  EXPECT_EQ(kept, alarms);
  // Only texts are summed here, while the chooser counts keys or records as well.
  EXPECT_LE(bytes, RowChooser::kOlderTextBudget + filler.size() + 16);
  EXPECT_LT(older.size(), static_cast<std::size_t>(count - kMaxNewRows)) << "the budget was reached";
  EXPECT_EQ(chooser.unheard(), count);
  ASSERT_FALSE(older.empty());
  // With 39,900 to 39,999 still among the chosen rows, the newest older message is number 39,899.
  EXPECT_EQ(older.front().key, KeyOf(count - kMaxNewRows - 1)) << "newest first";
}

}  // namespace

}  // namespace heraldix
