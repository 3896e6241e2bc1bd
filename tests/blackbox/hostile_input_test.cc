// Hostile input: huge and binary event texts, broken registry files, store
// files that are no store, installations the run may not write, templates that
// are huge or hold NULs, and any text after -delbefore. Each gets a clear error
// or a sound result; no run crashes or hangs, and no run reports a message as
// stored that is not, or damages a store it could not use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

using Clock = std::chrono::steady_clock;
using Records = std::vector<std::pair<std::string, std::string>>;

// A run takes milliseconds; one that outlives this hangs.
constexpr std::chrono::seconds kHangLimit(30);

const char kNoKey[] = "Could not access HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix\n";
// The refusal of a run without a readable rootdir; @REG@ is the registry file.
const char kNoRootDir[] =
    "No installation directory: the setting \"rootdir\" of "
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix was not found in @REG@. Nothing was done.\n";
const Environment kAsNobody = {{"HERALDIX_TEST_RUN_AS_NOBODY", "1"}};
const Environment kPageRequest = {{"QUERY_STRING", "x"}, {"AUTH_USER", "CORP\\demo"}};

std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

std::string CouldNotRead(const std::string& value) {
  return "Could not read SOFTWARE\\Varnholt\\Heraldix\\" + value + "\n";
}

using Outcome = RunResult;

// Runs the program in `installation` with standard input empty, killing it
// once it outlives kHangLimit.
Outcome RunWithin(const Installation& installation, const std::vector<std::string>& args,
                  const Environment& env = {}) {
  return installation.Run(args, env, "", kHangLimit);
}

// Fails unless the run ended by itself, with one of the program's own exit
// codes and without a sanitizer's report.
void ExpectOrderlyEnd(const Outcome& outcome, const std::string& name) {
  static const std::set<int> kExitCodes = {0, 1, 2, 3, 4, 5, 6, 128};
  EXPECT_FALSE(outcome.hung) << name;
  EXPECT_EQ(outcome.signal, 0) << name;
  EXPECT_EQ(kExitCodes.count(outcome.exitCode), 1u) << outcome.exitCode << ": " << name;
  EXPECT_EQ(outcome.err.find("Sanitizer"), std::string::npos) << name << "\n" << outcome.err;
  EXPECT_EQ(outcome.err.find("runtime error"), std::string::npos) << name << "\n" << outcome.err;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Every byte value the environment and the command line can carry (1 to 255),
// over and over, to `size` bytes.
std::string EveryByte(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(1 + i % 255);
  return text;
}

// The text as an add stores it: markup and script characters become blanks.
std::string Blanked(std::string text) {
  for (char& c : text) {
    if (std::strchr("\"<>'{[]}()\\", c) != nullptr) c = ' ';
  }
  return text;
}

// How a listing shows a stored text that holds no UTF-8 character (as
// EveryByte's, whose bytes ascend): control characters escaped, C1 controls
// (bytes 0x80 to 0x9f) among them, so that the text stays on its one line.
std::string ShownInListing(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c == '\t') {
      shown += "\\t";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f)) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      shown += escape;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

// Linux refuses an argument or environment string longer than 128 KiB (its
// NUL included), so a 1 MB EVENT_TEXT cannot reach any program: the largest
// texts that can are taken instead.
constexpr std::size_t kLargestString = 131072 - 1;

TEST(HostileInput, LargestEventTextsWithEveryByteAreStoredWhole) {
  const std::string environmentText = EveryByte(kLargestString - std::strlen("EVENT_TEXT="));
  const std::string argumentText = EveryByte(kLargestString);
  static const Records kOld = {{Z("10481616005"), Z("older")}, {Z("CORP\\demo"), "10481616005"}};
  const struct {
    const char* name;
    std::vector<std::string> args;
    Environment env;
    const std::string& text;
  } cases[] = {
      {"EVENT_TEXT", {"-add"}, {{"EVENT_TEXT", environmentText}}, environmentText},
      {"-addtext", {"-addtext", argumentText}, {}, argumentText},
  };
  for (const auto& c : cases) {
    Installation installation;
    installation.LoadStore(kOld);
    Outcome added = RunWithin(installation, c.args, c.env);
    ExpectOrderlyEnd(added, c.name);
    EXPECT_EQ(added.exitCode, 0) << c.name;
    EXPECT_EQ(added.out + added.err, "") << c.name;
    Records records = installation.Records();
    ASSERT_EQ(records.size(), 3u) << c.name;
    EXPECT_EQ(records[0], kOld[0]) << c.name;
    EXPECT_EQ(records[2], kOld[1]) << c.name;
    EXPECT_EQ(records[1].second, Z(Blanked(c.text))) << c.name;
    Outcome listed = RunWithin(installation, {"-list"});
    ExpectOrderlyEnd(listed, c.name);
    EXPECT_NE(listed.out.find(" : " + ShownInListing(Blanked(c.text)) + "\n"), std::string::npos)
        << c.name;
  }
}

// The UTF-16LE form (with its byte-order mark) of an ASCII text.
std::string Utf16(const std::string& ascii) {
  std::string wide = "\xFF\xFE";
  for (char c : ascii) wide += std::string{c, '\0'};
  return wide;
}

// `bytes` as a registry file's hex list, continued after every `perLine` bytes.
std::string HexList(const std::string& bytes, std::size_t perLine) {
  std::string list;
  char hex[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
    list += hex;
    if (i + 1 < bytes.size()) list += (i + 1) % perLine == 0 ? ",\\\n  " : ",";
  }
  return list;
}

TEST(HostileInput, BrokenRegistryFilesAreReportedAndNothingIsLost) {
  // "@DIR@" stands for the installation directory.
  const std::string header = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix]\n";
  const std::string values =
      "\"rootdir\"=\"@DIR@\"\n\"url\"=\"u\"\n\"browserwait1\"=dword:1e\n\"browserwait2\"=dword:"
      "3c\n";
  const std::string utf16 = Utf16(Replace(header + values, "\n", "\r\n"));
  std::string comments;
  while (comments.size() < (8u << 20)) comments += "; a comment line that makes the file huge\n";
  const std::string malformed =
      std::string("\"rootdir\"\n\"rootdir\"=\n\"rootdir\"=dword:nothex\n") +
      "\"rootdir\"=dword:123456789\n\"rootdir\"=hex:0g\n" +
      "\"rootdir\"=hex(2:41\n\"rootdir\"=hex:123\n\"url\"=\"open\n" +
      "=\n@\n\"\n\\\n \"url\" = \"spaced\"\n" + std::string(3, '\0') +
      "\n\"browserwait1\"=dword:\n\"browserwait2\"=hex(4\n";
  const std::string lockFails = std::string(kNoRootDir);
  const struct {
    const char* name;
    std::string text;  // the registry file's content
    bool keyRead;      // false: no rootdir, so the run aims at "/" (run as nobody)
    std::string err;
    const char* registry;  // HERALDIX_REGISTRY when not the file itself
    mode_t mode;
  } cases[] = {
      {"huge: 8 MB of comments before the key", "REGEDIT4\n" + comments + header + values, true, "",
       nullptr, 0644},
      {"huge: one 8 MB line", std::string(8u << 20, 'R'), false, kNoKey + lockFails, nullptr, 0644},
      {"truncated in the header line", "REGED", false, kNoKey + lockFails, nullptr, 0644},
      {"truncated inside the rootdir value",
       header +
           "\"url\"=\"u\"\n\"browserwait1\"=dword:1e\n\"browserwait2\"=dword:3c\n\"rootdir\"=\"@D",
       false, CouldNotRead("rootdir") + lockFails, nullptr, 0644},
      {"UTF-16 truncated at an odd byte",
       utf16.substr(0, utf16.find(Utf16("wait2\"").substr(2)) + 1), true,
       CouldNotRead("browserwait2"), nullptr, 0644},
      {"binary", RandomBytes(65536, 1), false, kNoKey + lockFails, nullptr, 0644},
      {"binary after the header line", "REGEDIT4\n" + RandomBytes(65536, 2), false,
       kNoKey + lockFails, nullptr, 0644},
      {"without the key", Replace(header, "Heraldix]", "Other]") + values, false,
       kNoKey + lockFails, nullptr, 0644},
      {"the key only as a subkey", Replace(header, "Heraldix]", "Heraldix\\Sub]") + values, false,
       kNoKey + lockFails, nullptr, 0644},
      {"a url of 1 MB is read whole; overlong numbers are not",
       header + "\"rootdir\"=\"@DIR@\"\n\"url\"=\"" + std::string(1u << 20, 'u') +
           "\"\n\"browserwait1\"=dword:123456789\n\"browserwait2\"=hex:01,02,03,04,05\n",
       true, CouldNotRead("browserwait1") + CouldNotRead("browserwait2"), nullptr, 0644},
      {"rootdir of 1 MB over continued hex lines: read whole, refused as relative, quoted short",
       header + "\"rootdir\"=hex(2):" + HexList(std::string(1u << 20, 'r'), 16) +
           "\n\"url\"=\"u\"\n\"browserwait1\"=dword:1e\n\"browserwait2\"=dword:3c\n",
       false,
       "The setting \"rootdir\" of HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix in @REG@ is \"" +
           std::string(200, 'r') + "...\", not a full path beginning with \"/\". Nothing was done.\n",
       nullptr, 0644},
      {"malformed lines before the values", header + malformed + values, true, "", nullptr, 0644},
      {"the registry path names a directory", header + values, false, kNoKey + lockFails, "@DIR@",
       0644},
      {"unreadable to the run", header + values, false, kNoKey + lockFails, nullptr, 0},
  };
  for (const auto& c : cases) {
    Installation installation;
    installation.WriteRegistry(Replace(Replace(c.text, "@DIR@", installation.dir()),
                                       Utf16("@DIR@").substr(2),
                                       Utf16(installation.dir()).substr(2)));
    chmod(installation.registryPath().c_str(), c.mode);
    Environment env = c.keyRead ? Environment{} : kAsNobody;
    std::string registry = installation.registryPath();
    if (c.registry != nullptr) {
      registry = env["HERALDIX_REGISTRY"] = Replace(c.registry, "@DIR@", installation.dir());
    }
    Outcome outcome = RunWithin(installation, {"-addtext", "still stored"}, env);
    ExpectOrderlyEnd(outcome, c.name);
    EXPECT_EQ(outcome.err, Replace(c.err, "@REG@", registry)) << c.name;
    EXPECT_EQ(outcome.exitCode, c.keyRead ? 0 : 3) << c.name;
    if (c.keyRead) {
      Records records = installation.Records();
      ASSERT_EQ(records.size(), 1u) << c.name;
      EXPECT_EQ(records[0].second, Z("still stored")) << c.name;
    }
  }
}

// Makes a Berkeley DB file with db5.3_load `options` from its text form `load`.
std::string MadeByLoad(const Installation& scratch, const std::string& options,
                       const std::string& load) {
  scratch.WriteFile("load.txt", load);
  const std::string file = scratch.dir() + "/made.db";
  std::remove(file.c_str());
  const std::string command =
      "db5.3_load -T " + options + " -f '" + scratch.dir() + "/load.txt' '" + file + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return ReadWholeFile(file);
}

// A store of the program's own making with 200 messages.
std::string RealStore() {
  Installation maker;
  EXPECT_EQ(maker.Run({"-list"}).exitCode, 0);
  Records records;
  for (int i = 0; i < 200; ++i) {
    records.emplace_back(Z(std::to_string(1048161600 + i)), Z("message " + std::to_string(i)));
  }
  maker.LoadStore(records);
  return maker.ReadFile("Heraldix.db");
}

// Runs every store action on a store file of `content` and expects each to
// report the store's failure and leave the file as it was.
void ExpectEveryActionFailsAndLeavesIt(const std::string& content, const std::string& kind) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    Environment env;
  } actions[] = {
      {"-addtext", {"-addtext", "not storable"}, {}},
      {"-list", {"-list"}, {}},
      {"page", {}, kPageRequest},
      {"-delall", {"-delall"}, {}},
      {"-delbefore", {"-delbefore", "12/31/2099"}, {}},
  };
  Installation installation;
  for (const auto& action : actions) {
    const std::string name = kind + ", " + action.name;
    installation.WriteFile("Heraldix.db", content);
    Outcome outcome = RunWithin(installation, action.args, action.env);
    ExpectOrderlyEnd(outcome, name);
    EXPECT_NE(outcome.err.find("Heraldix DB: "), std::string::npos) << name;
    if (action.args.size() == 2 && action.args[0] == "-addtext") {
      EXPECT_NE(outcome.exitCode, 0) << "a message that was not stored looks stored: " << name;
    }
    EXPECT_TRUE(installation.ReadFile("Heraldix.db") == content) << "store changed: " << name;
  }
}

TEST(HostileInput, StoreFilesThatAreNoStoreFailLoudlyAndStayUntouched) {
  Installation scratch;
  const std::string real = RealStore();
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"truncated within a page", real.substr(0, real.size() - 512)},
      {"truncated to its first two pages", real.substr(0, 2048)},
      {"cut to its meta page", real.substr(0, 1024)},
      {"random bytes", RandomBytes(8192, 3)},
      {"a hash database", MadeByLoad(scratch, "-t hash", "1048161600\\00\nhashed\\00\n")},
      {"a recno database", MadeByLoad(scratch, "-t recno", "first\nsecond\n")},
      {"a queue database", MadeByLoad(scratch, "-t queue -c re_len=16", "first\nsecond\n")},
  };
  for (const auto& c : cases) ExpectEveryActionFailsAndLeavesIt(c.content, c.name);
}

// Berkeley DB refuses to open a file of named databases for writing only at
// the end of the open, and the handle then still reaches the file's master
// database: an add must not write into it, nor -delall empty it.
TEST(HostileInput, AFileOfNamedDatabasesIsNeitherWrittenNorEmptied) {
  Installation scratch;
  ExpectEveryActionFailsAndLeavesIt(
      MadeByLoad(scratch, "-t btree -c database=other", "1048161600\\00\nkept\\00\n"),
      "a file of named databases");
}

TEST(HostileInput, AnEmptyStoreFileBecomesAFreshStore) {
  Installation installation;
  installation.WriteFile("Heraldix.db", "");
  Outcome outcome = RunWithin(installation, {"-addtext", "into the empty file"});
  ExpectOrderlyEnd(outcome, "empty store file");
  EXPECT_EQ(outcome.exitCode, 0);
  Records records = installation.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].second, Z("into the empty file"));
}

TEST(HostileInput, ARootDirectoryTheRunMayNotWriteLosesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as nobody";
  const struct {
    const char* name;
    bool lockFile;  // a lock file that everyone may open
    bool store;     // a store of two messages that only root may write
    int exitCode;
    const char* err;  // "@" stands for the installation directory
  } cases[] = {
      {"nothing there yet", false, false, 3,
       "The file '@/Heraldix.db.lck' was not opened. Error: Permission denied\n"},
      {"only the lock file", true, false, 4, "Heraldix DB: @/Heraldix.db "},
      {"a store only root may write", true, true, 4, "Heraldix DB: @/Heraldix.db "},
  };
  for (const auto& c : cases) {
    Installation installation;
    if (c.store)
      installation.LoadStore({{Z("10481616005"), Z("one")}, {Z("1048161601"), Z("two")}});
    if (c.lockFile) {
      installation.WriteFile("Heraldix.db.lck", "");
      chmod((installation.storePath() + ".lck").c_str(), 0666);
    }
    const std::string before = installation.ReadFile("Heraldix.db");
    Outcome outcome = RunWithin(installation, {"-addtext", "lost?"}, kAsNobody);
    ExpectOrderlyEnd(outcome, c.name);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.name;
    const std::string err = Replace(c.err, "@", installation.dir());
    EXPECT_NE(outcome.err.find(err), std::string::npos) << c.name << "\n" << outcome.err;
    EXPECT_EQ(installation.ReadFile("Heraldix.db"), before) << c.name;
    struct stat info {};
    EXPECT_NE(stat((installation.dir() + "/__db.Heraldix.db").c_str(), &info), 0) << c.name;
  }
}

TEST(HostileInput, HugeTemplatesAndTemplatesWithNulsMakeThePage) {
  std::string manyLines;
  for (int i = 0; manyLines.size() < (16u << 20); ++i) {
    manyLines += "<p>line " + std::to_string(i) + " of a huge template</p>\n";
  }
  const std::string oneLine(8u << 20, 'x');
  const struct {
    const char* name;
    bool newMessage;  // true: Speak.templ is used, else NoSpeak.templ
    std::string templ;
    std::string page;
  } cases[] = {
      {"Speak.templ of 16 MB", true, manyLines, manyLines},
      {"NoSpeak.templ of one 8 MB line", false, oneLine, oneLine + "\n"},
      {"NUL inside Speak.templ", true, std::string("before\0after\n", 13), "before"},
      {"NUL first in NoSpeak.templ", false, std::string("\0rest\n", 6), ""},
  };
  for (const auto& c : cases) {
    Installation installation;
    if (c.newMessage) installation.LoadStore({{Z("10481616005"), Z("news")}});
    installation.WriteFile(c.newMessage ? "Speak.templ" : "NoSpeak.templ", c.templ);
    Outcome outcome = RunWithin(installation, {}, kPageRequest);
    ExpectOrderlyEnd(outcome, c.name);
    EXPECT_EQ(outcome.exitCode, 0) << c.name;
    EXPECT_EQ(outcome.err, "") << c.name;
    EXPECT_TRUE(outcome.out == c.page) << c.name << ": " << outcome.out.size() << " bytes";
    if (c.newMessage) {
      EXPECT_EQ(installation.Records().at(0).second, Z("news")) << c.name;
    }
  }
}

TEST(HostileInput, ATemplateOfManyReferencesExpandsEachOne) {
  Installation installation;
  installation.WriteFile("NoSpeak.templ", "$HDX::refresh\n");
  const std::string once = RunWithin(installation, {}, kPageRequest).out;
  ASSERT_FALSE(once.empty());
  std::string many, expected;
  for (int i = 0; i < 200000; ++i) {
    many += "$HDX::refresh\n";
    expected += once;
  }
  installation.WriteFile("NoSpeak.templ", many);
  Outcome outcome = RunWithin(installation, {}, kPageRequest);
  ExpectOrderlyEnd(outcome, "200,000 references");
  EXPECT_TRUE(outcome.out == expected) << outcome.out.size() << " bytes";
}

TEST(HostileInput, DelBeforeRefusesEveryTextThatIsNoDateAndDeletesNothing) {
  // Messages of 2002, 2003 and 2010 (UTC), and a seen list.
  static const Records kStore = {{Z("10098396005"), Z("2002")},
                                 {Z("1048161600"), Z("2003")},
                                 {Z("1262304000"), Z("2010")},
                                 {Z("CORP\\demo"), "1048161600"}};
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      // Each of the first three, read leniently, deletes every message.
      {"year beyond the int range", "1/1/99999999999999999999"},
      {"digits without slashes", std::string(100000, '9')},
      {"every field beyond the int range",
       "99999999999999999999/99999999999999999999/-99999999999999999999"},
      {"empty", ""},
      {"only slashes", "//////"},
      {"letters", "a/b/c"},
      {"negative", "-1/-1/-1"},
      {"100,000 slashes", std::string(100000, '/')},
      {"format directives", "%s%n%x/%d/%n%p"},
      {"hexadecimal", "0x10/0x10/0x7da"},
      {"blanks and signs", " +3/ -4/ 2003"},
      {"every byte value", EveryByte(255)},
  };
  for (const auto& c : cases) {
    Installation installation;
    installation.LoadStore(kStore);
    Outcome outcome = RunWithin(installation, {"-delbefore", c.text});
    ExpectOrderlyEnd(outcome, c.name);
    EXPECT_EQ(outcome.exitCode, 2) << c.name;
    EXPECT_EQ(outcome.out.rfind("Invalid date \"", 0), 0u) << c.name;
    EXPECT_EQ(outcome.out.find("Deleting"), std::string::npos) << c.name;
    EXPECT_EQ(installation.Records(), kStore) << c.name;
  }
  Installation installation;
  installation.LoadStore(kStore);
  Outcome before = RunWithin(installation, {"-delbefore", "12/31/1969"});
  EXPECT_EQ(before.exitCode, 0);
  EXPECT_EQ(installation.Records(), kStore) << "a real date before every message";
}

}  // namespace

}  // namespace heraldix
