// Installation settings read from the registry file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

// Runs the program against registry files composed as text, a common header followed by the values
// under test, and checks how it reacts to settings that are missing, of the wrong type or out of
// range. The tests expect two outcomes. An unreadable or too low value is reported on the error
// output and the run still succeeds, while a missing or relative directory setting ends it with
// exit code 3 before anything is created. Each case builds its own Installation and writes its
// registry before the run, so the files and records found afterwards come from that run alone.
const char kHeader[] = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix]\n";

// The whole error output is compared, so a surplus message fails a case just as a missing one
// does. A value that is present but of the wrong type gets the same message as an absent one.
TEST(Settings, EachUnreadableValueIsReportedAndTheRunGoesOn) {
  static const struct {
    const char* name;
    std::string values;  // after the rootdir line
    std::string err;
  } cases[] = {
      {"all present", "\"url\"=\"u\"\n\"browserwait1\"=dword:1e\n\"browserwait2\"=dword:3c\n", ""},
      {"url missing", "\"browserwait1\"=dword:1e\n\"browserwait2\"=dword:3c\n",
       "Could not read SOFTWARE\\Varnholt\\Heraldix\\url\n"},
      {"waits missing", "\"url\"=\"u\"\n",
       "Could not read SOFTWARE\\Varnholt\\Heraldix\\browserwait1\n"
       "Could not read SOFTWARE\\Varnholt\\Heraldix\\browserwait2\n"},
      {"wait as a long string",
       "\"url\"=\"u\"\n\"browserwait1\"=\"thirty\"\n"
       "\"browserwait2\"=dword:3c\n",
       "Could not read SOFTWARE\\Varnholt\\Heraldix\\browserwait1\n"},
      {"a url of 2,000 bytes is read whole",
       "\"url\"=\"" + std::string(2000, 'u') +
           "\"\n\"browserwait1\"=dword:1e\n"
           "\"browserwait2\"=dword:3c\n",
       ""},
  };
  for (const auto& c : cases) {
    Installation installation;
    // The inner parentheses are needed: kHeader and the literal are both char arrays, and one of
    // them must meet a std::string before they can be joined.
    installation.WriteRegistry(kHeader + ("\"rootdir\"=\"" + installation.dir() + "\"\n") +
                               c.values);
    RunResult result = installation.Run({"-addtext", "still stored"});
    EXPECT_EQ(result.exitCode, 0) << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(installation.Records().size(), 1u) << c.name;
  }
}

// Writes the path as the bytes of an expandable string, its closing NUL included: "/t" would
// become hex(2):2f,74,00.
TEST(Settings, RootDirAsExpandableStringIsTakenLiterally) {
  Installation installation;
  std::string hex;
  // The NUL is added as a one-character std::string, because appending the literal "\0" would add
  // nothing.
  for (char c : installation.dir() + std::string(1, '\0')) {
    char byte[4];
    // Two digits, a comma and the NUL fill the four bytes exactly. Without the cast, a byte above
    // 7f could be sign-extended to eight digits and cut off.
    std::snprintf(byte, sizeof byte, "%02x,", static_cast<unsigned char>(c));
    hex += byte;
  }
  // Drops the comma after the last byte. The NUL guarantees that there is at least one.
  hex.pop_back();
  installation.WriteRegistry(kHeader + ("\"rootdir\"=hex(2):" + hex + "\n\"url\"=\"\"\n") +
                             "\"browserwait1\"=dword:1e\n\"browserwait2\"=dword:3c\n");
  RunResult result = installation.Run({"-addtext", "x"});
  // No message is expected for the url either: an empty value counts as read, unlike an absent
  // one.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(installation.Records().size(), 1u);
}

// The page's refresh line for a view with nothing new (browserwait1).
std::string QuietRefresh(const Installation& installation, RunResult* result) {
  // The template holds nothing but the refresh variable, so the output can be compared as a whole.
  installation.WriteFile("NoSpeak.templ", "$HDX::refresh");
  *result = installation.Run({}, {{"QUERY_STRING", "v=1"}, {"AUTH_USER", "CORP\\jdoe"}});
  return result->out;
}

// Two different corrections are told apart here: a value that can't be read gives 30 seconds,
// while a readable one below 5 is raised to 5. The first case with 5 itself shows that the bound
// is inclusive and silent.
TEST(Settings, ARefreshIntervalIsANumberOfAtLeastFiveSeconds) {
  const std::string unreadable = "Could not read SOFTWARE\\Varnholt\\Heraldix\\browserwait1\n";
  // The bytes of hex(4) run from the lowest up, so 2d,00,00,00 is 45. The same four bytes under
  // plain hex are refused, so the type decides and not just the length. A dword is signed:
  // fffffff6 is -10, not some four billion seconds.
  static const struct {
    const char* name;
    std::string value;  // the data of browserwait1
    int refresh;
    std::string err;
  } cases[] = {
      {"dword", "dword:0000002d", 45, ""},
      {"dword as hex(4)", "hex(4):2d,00,00,00", 45, ""},
      {"five", "dword:5", 5, ""},
      // A string's bytes "30\0" are not 12339 seconds.
      {"string", "\"30\"", 30, unreadable},
      {"binary", "hex:2d,00,00,00", 30, unreadable},
      {"too short", "hex(4):2d,00", 30, unreadable},
      // 0 reloaded the page without pause, a negative one never.
      {"zero", "dword:0", 5,
       "SOFTWARE\\Varnholt\\Heraldix\\browserwait1 is 0 seconds: raised to 5\n"},
      {"one", "dword:1", 5,
       "SOFTWARE\\Varnholt\\Heraldix\\browserwait1 is 1 seconds: raised to 5\n"},
      {"negative", "dword:fffffff6", 5,
       "SOFTWARE\\Varnholt\\Heraldix\\browserwait1 is -10 seconds: raised to 5\n"},
  };
  for (const auto& c : cases) {
    Installation installation;
    installation.WriteRegistry(kHeader + ("\"rootdir\"=\"" + installation.dir() + "\"\n") +
                               "\"url\"=\"u\"\n\"browserwait1\"=" + c.value +
                               "\n\"browserwait2\"=dword:3c\n");
    RunResult result;
    // This call performs the run and fills result, which the checks below then read.
    EXPECT_EQ(QuietRefresh(installation, &result),
              "<meta http-equiv=refresh content=" + std::to_string(c.refresh) + ">\n")
        << c.name;
    EXPECT_EQ(result.exitCode, 0) << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
  }
}

// A setting is read whole, however long: a deep folder is used, not refused.
TEST(Settings, ARootDirOfAnyLengthIsUsed) {
  Installation installation;
  std::string deep = installation.dir();
  // Folders are made one level at a time, since mkdir creates no parents. Three parts of 201
  // characters, slash included, add 603 to the path, while each name stays below the usual limit
  // of 255.
  for (char part : {'a', 'b', 'c'}) {
    deep += "/" + std::string(200, part);
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep;
  }
  ASSERT_GT(deep.size(), 600u);
  installation.WriteRegistry(kHeader + ("\"rootdir\"=\"" + deep + "\"\n") +
                             "\"url\"=\"u\"\n\"browserwait1\"=dword:1e\n\"browserwait2\"=dword:3c\n");
  RunResult result = installation.Run({"-addtext", "stored deep"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Looks in the deep folder itself: a path cut short would have put the store elsewhere or
  // failed.
  EXPECT_EQ(access((deep + "/Heraldix.db").c_str(), F_OK), 0);
}

// Without an installation directory nothing may be made anywhere, "/" least
// of all.
TEST(Settings, NoReadableRootDirIsRefusedAndNothingIsCreated) {
  // @FILE@ stands for the registry path, which differs for each installation and is filled in per
  // run.
  const std::string refusal =
      "No installation directory: the setting \"rootdir\" of "
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix was not found in @FILE@. Nothing was "
      "done.\n";
  const std::string waits = "\"url\"=\"\"\n\"browserwait1\"=dword:1e\n\"browserwait2\"=dword:3c\n";
  // An empty rootdir has no first line of its own because the value was read; only the refusal
  // follows.
  static const struct {
    const char* name;
    std::string registry;  // "" for no registry file at all
    std::string firstLines;
  } cases[] = {
      {"no registry file", "",
       "Could not access HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix\n"},
      {"no rootdir value", std::string(kHeader) + waits,
       "Could not read SOFTWARE\\Varnholt\\Heraldix\\rootdir\n"},
      {"empty rootdir", std::string(kHeader) + "\"rootdir\"=\"\"\n" + waits, ""},
  };
  // Even -help and -deflate are expected to be refused, so the directory is checked whatever the
  // command.
  const std::vector<std::vector<std::string>> commands = {
      {"-list"}, {"-addtext", "x"}, {"-delall"}, {"-help"}, {"-deflate"}};
  for (const auto& c : cases) {
    for (const auto& command : commands) {
      Installation installation;
      std::string file = installation.dir() + "/settings.reg";
      // With no text the file isn't written, and the variable below then names a path that doesn't
      // exist.
      if (!c.registry.empty()) {
        installation.WriteFile("settings.reg", c.registry);
      }
      RunResult result = installation.Run(command, {{"HERALDIX_REGISTRY", file}}, "text\n");
      std::string expected = refusal;
      expected.replace(expected.find("@FILE@"), 6, file);
      EXPECT_EQ(result.exitCode, 3) << c.name << " " << command[0];
      EXPECT_EQ(result.err, c.firstLines + expected) << c.name << " " << command[0];
      EXPECT_EQ(result.out, "") << c.name << " " << command[0];
      // These are full paths on purpose: an empty rootdir joined with "/Heraldix.db" would land in
      // the root folder.
      for (const char* name : {"/Heraldix.db", "/Heraldix.db.lck", "/Zip.gz", "/log.0000000001"}) {
        EXPECT_NE(access(name, F_OK), 0) << name << " made by " << c.name << " " << command[0];
      }
      EXPECT_TRUE(installation.FilesStartingWith("Heraldix").empty()) << c.name;
    }
  }
}

// A relative rootdir named a different store for every working directory: the
// page (run in the web server's folder) and the event console each used their own.
TEST(Settings, ARelativeRootDirIsRefusedAndNothingIsCreated) {
  const std::string waits = "\"url\"=\"\"\n\"browserwait1\"=dword:1e\n\"browserwait2\"=dword:3c\n";
  const std::vector<std::vector<std::string>> commands = {
      {"-list"}, {"-addtext", "x"}, {"-delall"}, {"-help"}, {"-deflate"}};
  // "~/data" belongs here because only a shell expands the tilde; to the program it is a path that
  // doesn't begin with "/".
  for (const char* rootDir : {"data", "./data", ".", "data/", "~/data"}) {
    for (const auto& command : commands) {
      Installation installation;
      installation.WriteRegistry(kHeader + ("\"rootdir\"=\"" + std::string(rootDir) + "\"\n") +
                                 waits);
      // Gives the "data" variants a real folder to reach. Without it, a missing store could merely
      // mean that the folder wasn't there.
      ASSERT_EQ(mkdir((installation.dir() + "/data").c_str(), 0755), 0);
      // The run starts in the installation, so a relative rootdir would reach it.
      char previous[4096];
      ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
      ASSERT_EQ(chdir(installation.dir().c_str()), 0);
      RunResult result = installation.Run(command, {}, "text\n");
      // The working directory belongs to the whole test process, so it is restored before the
      // checks and the next round.
      ASSERT_EQ(chdir(previous), 0);
      const std::string shown = std::string(rootDir) + " " + command[0];
      EXPECT_EQ(result.exitCode, 3) << shown;
      EXPECT_EQ(result.err,
                "The setting \"rootdir\" of HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\"
                "Heraldix in " +
                    installation.registryPath() + " is \"" + rootDir +
                    "\", not a full path beginning with \"/\". Nothing was done.\n")
          << shown;
      EXPECT_EQ(result.out, "") << shown;
      // Catches "." as rootdir, which would put files straight into the installation; the loop
      // below covers the variants that lead to data.
      EXPECT_TRUE(installation.FilesStartingWith("Heraldix").empty()) << shown;
      EXPECT_TRUE(installation.FilesStartingWith("Zip").empty()) << shown;
      for (const char* name : {"/data/Heraldix.db", "/data/Heraldix.db.lck", "/data/Zip.gz"}) {
        EXPECT_NE(access((installation.dir() + name).c_str(), F_OK), 0)
            << name << " made by " << shown;
      }
    }
  }
  // A full path with a trailing "/" stays accepted.
  Installation installation;
  installation.WriteRegistry(kHeader + ("\"rootdir\"=\"" + installation.dir() + "/\"\n") + waits);
  RunResult result = installation.Run({"-addtext", "x"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(installation.Records().size(), 1u);
}

// A relative templatedir made the page read its templates from the web
// server's working folder: refused like a relative rootdir, before anything
// is created.
TEST(Settings, ARelativeTemplateDirIsRefused) {
  for (const char* templateDir : {"templates", "./t", "."}) {
    Installation installation;
    // The added line follows otherwise complete settings, so the template folder is the sole
    // reason for refusal.
    installation.WriteRegistry(Installation::RegistryText(installation.dir()) +
                               "\"templatedir\"=\"" + templateDir + "\"\n");
    RunResult result = installation.Run({"-addtext", "x"});
    EXPECT_EQ(result.exitCode, 3) << templateDir;
    EXPECT_EQ(result.err,
              "The setting \"templatedir\" of HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\"
              "Heraldix in " +
                  installation.registryPath() + " is \"" + templateDir +
                  "\", not a full path beginning with \"/\". Nothing was done.\n")
        << templateDir;
    // The rootdir is usable here, so a store opened before the templatedir check would leave its
    // files in this folder.
    EXPECT_TRUE(installation.FilesStartingWith("Heraldix").empty()) << templateDir;
  }
}

}  // namespace

}  // namespace heraldix
