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

// Only the first action in a fixed order used to run and the others were
// dropped: "-help -delall" deleted everything with exit 0.
TEST(CommandLine, TwoActionsAreRefusedAndNothingIsDone) {
  static const struct {
    std::vector<std::string> args;
    const char* first;
    const char* second;
  } cases[] = {
      {{"-help", "-delall"}, "-help", "-delall"},
      {{"-delbefore", "03/20/2003", "-delall"}, "-delbefore", "-delall"},
      {{"-list", "-add"}, "-list", "-add"},
      {{"-addtext", "x", "-delbefore", "12/31/2999"}, "-addtext", "-delbefore"},
      {{"-help", "-deflate"}, "-help", "-deflate"},
      {{"-deflate", "-list"}, "-deflate", "-list"},
      {{"-list", "-list", "-delall"}, "-list", "-delall"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& arg : c.args) shown += "[" + arg + "]";
    const std::string message = std::string("Parse-Error: \"") + c.first + "\" and \"" + c.second +
                                "\" are two actions: give one";
    Installation fresh;
    RunResult result = fresh.Run(c.args, {}, "x\n");
    EXPECT_EQ(result.exitCode, 2) << shown;
    EXPECT_EQ(result.out, UsageOutput(message)) << shown;
    EXPECT_EQ(result.err, "") << shown;
    EXPECT_TRUE(fresh.FilesStartingWith("Heraldix").empty()) << shown << ": nothing created";
    EXPECT_TRUE(fresh.FilesStartingWith("Zip").empty()) << shown << ": nothing created";

    Installation stocked;
    stocked.Add("must survive");
    const auto before = stocked.Records();
    stocked.Run(c.args, {{"EVENT_TEXT", "added"}}, "x\n");
    EXPECT_EQ(stocked.Records(), before) << shown;
  }
}

TEST(CommandLine, OptionValuesAreTakenWhateverTheyLookLike) {
  Installation installation;
  installation.Run({"-addtext", "-list"});
  installation.Run({"-add", "-add"}, {{"EVENT_TEXT", "once"}});
  // -add and -addtext are one action: the text given wins.
  installation.Run({"-add", "-addtext", "given"}, {{"EVENT_TEXT", "not this"}});
  installation.Run({"-addtext", "first", "-addtext", "last"});
  installation.Run({"-addtext"}, {{"EVENT_TEXT", "from the environment"}});
  std::vector<std::string> texts;
  for (const auto& record : installation.Records()) texts.push_back(record.second);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{std::string("-list\0", 6),
                                             std::string("from the environment\0", 21),
                                             std::string("given\0", 6),
                                             std::string("last\0", 5), std::string("once\0", 5)}));
}

}  // namespace

}  // namespace heraldix
