#include "page/notification_table.h"

#include <gtest/gtest.h>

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
