// The command line: options, their refusals and the usage text.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/blackbox/installation.h"
#include "tests/blackbox/lock_holder.h"

namespace heraldix {

namespace {

// Starts with a newline because it follows the program's path on the "Usage:" line. The tests
// compare the whole output, so a changed tab or word in the program's text must be changed here
// too.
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

// The full standard output of a refused run: the message on its own line, then "Usage: " with the
// path of the binary under test, then the option text.
std::string UsageOutput(const std::string& message) {
  return message + "\nUsage: " + HERALDIX_BINARY + kUsageText;
}

// Brackets keep empty arguments visible in failure messages: {"-add", ""} is shown as [-add][].
std::string Shown(const std::vector<std::string>& args) {
  std::string shown;
  for (const auto& arg : args) shown += "[" + arg + "]";
  return shown;
}

// The command is decided before the store is touched: a refusal or -help
// neither waits for a held lock nor creates the store, its log or the lock
// file, and leaves a stocked store as it was.
TEST(CommandLine, RefusalsPrintTheUsageTextCreateNothingAndNeverWait) {
  // Each message is the first line the run must print. Repeating one action is no conflict: -help
  // twice still prints the help, and in -list -list -delall the refusal names the two actions that
  // differ. A -delbefore without a value is refused as the empty date "".
  static const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "Missing Argument"},
      {{"-help"}, "-help entered:"},
      {{"-help", "-help"}, "-help entered:"},
      {{"-LIST"}, "Parse-Error: Invalid argument \"-LIST\""},
      {{"-list", "extra"}, "Parse-Error: Invalid argument \"extra\""},
      {{"-add", ""}, "Parse-Error: Invalid argument \"\""},
      {{"-delbefore", "1/1/2000", "-x y"}, "Parse-Error: Invalid argument \"-x y\""},
      {{"-delbefore", "2003/03/20"},
       "Invalid date \"2003/03/20\": -delbefore takes MM/DD/YYYY, a real calendar date"},
      {{"-delbefore"}, "Invalid date \"\": -delbefore takes MM/DD/YYYY, a real calendar date"},
      // Only an add wins over another action; two others are refused.
      {{"-help", "-delall"}, "Parse-Error: \"-help\" and \"-delall\" are two actions: give one"},
      {{"-delbefore", "03/20/2003", "-delall"},
       "Parse-Error: \"-delbefore\" and \"-delall\" are two actions: give one"},
      {{"-help", "-deflate"}, "Parse-Error: \"-help\" and \"-deflate\" are two actions: give one"},
      {{"-deflate", "-list"}, "Parse-Error: \"-deflate\" and \"-list\" are two actions: give one"},
      {{"-list", "-list", "-delall"},
       "Parse-Error: \"-list\" and \"-delall\" are two actions: give one"},
  };
  for (const auto& c : cases) {
    const std::string shown = Shown(c.args);
    Installation fresh;
    // Held for the whole run, so a run that tried to take the lock before refusing would get
    // stuck. Declared after the installation, it is destroyed before it.
    LockHolder lock(fresh.dir() + "/Heraldix.db.lck");
    // The ten-second limit turns a wait for the lock into a hung result instead of a test that
    // never ends.
    RunResult result = fresh.Run(c.args, {}, "x\n", std::chrono::seconds(10));
    EXPECT_FALSE(result.hung) << shown << ": waited for the lock";
    EXPECT_EQ(result.exitCode, 2) << shown;
    EXPECT_EQ(result.out, UsageOutput(c.message)) << shown;
    EXPECT_EQ(result.err, "") << shown;
    EXPECT_EQ(fresh.FilesStartingWith("Heraldix"), std::vector<std::string>{"Heraldix.db.lck"})
        << shown << ": nothing created but the test's lock file";
    EXPECT_TRUE(fresh.FilesStartingWith("log.").empty()) << shown << ": nothing created";
    EXPECT_TRUE(fresh.FilesStartingWith("Zip").empty()) << shown << ": nothing created";

    // No lock is held here and EVENT_TEXT is set, so a run that acted despite its refusal could
    // delete the old message or store "added"; either would change the records.
    Installation stocked;
    stocked.Add("must survive");
    const auto before = stocked.Records();
    stocked.Run(c.args, {{"EVENT_TEXT", "added"}}, "x\n");
    EXPECT_EQ(stocked.Records(), before) << shown;
  }
}

// An event is never refused for a stray option: a line that holds -add or
// -addtext stores its event and does nothing else.
TEST(CommandLine, ALineWithAnAddStoresTheEventAndDoesNothingElse) {
  // An add with EVENT_TEXT or with its own text, beside options that would otherwise act or be
  // refused. The date 12/31/2999 lies after the message already stored, so a deletion that did run
  // would show; "not a date" must not cost the event either.
  static const struct {
    std::vector<std::string> args;
    const char* stored;
  } cases[] = {
      {{"-help", "-add"}, "from the console"},
      {{"-add", "-list"}, "from the console"},
      {{"-delall", "-addtext", "new"}, "new"},
      {{"-delbefore", "12/31/2999", "-add"}, "from the console"},
      {{"-delbefore", "not a date", "-add"}, "from the console"},
      {{"-deflate", "-addtext", "given", "-help"}, "given"},
  };
  for (const auto& c : cases) {
    const std::string shown = Shown(c.args);
    Installation installation;
    installation.Add("already there");
    RunResult result = installation.Run(c.args, {{"EVENT_TEXT", "from the console"}}, "x\n",
                                        std::chrono::seconds(30));
    EXPECT_EQ(result.exitCode, 0) << shown << result.err;
    EXPECT_EQ(result.out, "") << shown << ": nothing listed, deleted or printed";
    const auto records = installation.Records();
    // Stops here on a wrong count, since the next checks index both records.
    ASSERT_EQ(records.size(), 2u) << shown;
    // Stored values end in a NUL, which a string built from a literal lacks, so it is appended.
    EXPECT_EQ(records[0].second, std::string("already there") + '\0') << shown;
    EXPECT_EQ(records[1].second, std::string(c.stored) + '\0') << shown;
    EXPECT_TRUE(installation.FilesStartingWith("Zip").empty()) << shown;
  }
}

// Five runs share one store and each must leave exactly one text; the single comparison at the end
// covers them all.
TEST(CommandLine, OptionValuesAreTakenWhateverTheyLookLike) {
  Installation installation;
  // The word after -addtext is its value even when it spells an option, so this stores "-list" and
  // lists nothing.
  installation.Run({"-addtext", "-list"});
  installation.Run({"-add", "-add"}, {{"EVENT_TEXT", "once"}});
  // -add and -addtext are one action: the text given wins.
  installation.Run({"-add", "-addtext", "given"}, {{"EVENT_TEXT", "not this"}});
  // The last text given wins: "first" must not appear in the store.
  installation.Run({"-addtext", "first", "-addtext", "last"});
  // Without a value, -addtext falls back to EVENT_TEXT.
  installation.Run({"-addtext"}, {{"EVENT_TEXT", "from the environment"}});
  std::vector<std::string> texts;
  for (const auto& record : installation.Records()) texts.push_back(record.second);
  // Sorting frees the comparison from the order of the keys.
  std::sort(texts.begin(), texts.end());
  // The lengths count the trailing NUL, at which a plain literal would be cut off: "from the
  // environment" has 20 characters, hence 21. An extra or repeated record fails the comparison as
  // well.
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                std::string("-list\0", 6), std::string("from the environment\0", 21),
                std::string("given\0", 6), std::string("last\0", 5), std::string("once\0", 5)}));
}

}  // namespace

}  // namespace heraldix
