// The command line: options, their refusals and the usage text.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

const char kUsageText[] =
    "\n"
    "-add | -help | -list | -delall | -addtext Text | -delbefore MM/DD/YYYY\n"
    "\tThe option -add appends a message stored in the environment variable\n"
    "\t\tEVENT_TEXT into the internal DB.\n"
    "\t\tPlease use this option in message actions.\n"
    "\tThe option -help displays a usage text.\n"
    "\tThe option -list lists all data stored in the internal DB.\n"
    "\tThe option -delall deletes all messages from the internal DB.\n"
    "\tThe option -addtext Text adds the Text from the command line to the DB.\n"
    "\t\tPlease note: Put the text into \" \" if it contains white space.\n"
    "\t-delbefore MM/DD/YYYY deletes all messages older than the specified date.\n";

std::string UsageOutput(const std::string& message) {
  return message + "\nUsage: " + HERALDIX_BINARY + kUsageText;
}

TEST(CommandLine, RefusalsPrintTheUsageTextAndExitTwo) {
  static const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "Missing Argument"},
      {{"-help"}, "-help entered:"},
      {{"-help", "-deflate"}, "-help entered:"},
      {{"-LIST"}, "Parse-Error: Invalid argument \"-LIST\""},
      {{"-list", "extra"}, "Parse-Error: Invalid argument \"extra\""},
      {{"-add", ""}, "Parse-Error: Invalid argument \"\""},
      {{"-delbefore", "1/1/2000", "-x y"}, "Parse-Error: Invalid argument \"-x y\""},
  };
  Installation installation;
  installation.Add("must survive every refusal");
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& arg : c.args) shown += "[" + arg + "]";
    RunResult result = installation.Run(c.args);
    EXPECT_EQ(result.exitCode, 2) << shown;
    EXPECT_EQ(result.out, UsageOutput(c.message)) << shown;
    EXPECT_EQ(result.err, "") << shown;
  }
  EXPECT_EQ(installation.Records().size(), 1u) << "no action ran";
}

TEST(CommandLine, FirstFlagInDispatchOrderWins) {
  Installation installation;
  RunResult added = installation.Run({"-help", "-add"}, {{"EVENT_TEXT", "from help -add"}});
  EXPECT_EQ(added.exitCode, 0);
  EXPECT_EQ(added.out, "");
  ASSERT_EQ(installation.Records().size(), 1u);

  RunResult listed = installation.Run({"-list", "-help"});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_NE(listed.out.find(" : from help -add\n"), std::string::npos) << listed.out;

  RunResult deflated = installation.Run({"-delbefore", "12/31/2999", "-deflate"}, {}, "x\n");
  EXPECT_EQ(deflated.out, "Reading from STDIN...\n\nx");
  EXPECT_EQ(installation.Records().size(), 1u) << "-deflate comes before -delbefore";
}

TEST(CommandLine, OptionValuesAreTakenWhateverTheyLookLike) {
  Installation installation;
  installation.Run({"-addtext", "-list"});
  installation.Run({"-add", "-add"}, {{"EVENT_TEXT", "once"}});
  installation.Run({"-addtext", "first", "-addtext", "last"});
  installation.Run({"-addtext"}, {{"EVENT_TEXT", "from the environment"}});
  std::vector<std::string> texts;
  for (const auto& record : installation.Records()) texts.push_back(record.second);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{std::string("-list\0", 6),
                                             std::string("from the environment\0", 21),
                                             std::string("last\0", 5), std::string("once\0", 5)}));
}

}  // namespace

}  // namespace heraldix
