// Installation settings read from the registry file.
#include <gtest/gtest.h>

#include "tests/blackbox/installation.h"

namespace {

const char kHeader[] = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix]\n";

TEST(Settings, EachUnreadableValueIsReportedAndTheRunGoesOn) {
  static const struct {
    const char* name;
    std::string values;  // after the rootdir line
    std::string err;
  } cases[] = {
      {"all present", "\"url\"=\"u\"\n\"browserwait1\"=dword:1\n\"browserwait2\"=dword:2\n", ""},
      {"url missing", "\"browserwait1\"=dword:1\n\"browserwait2\"=dword:2\n",
       "Could not read SOFTWARE\\Varnholt\\Heraldix\\url\n"},
      {"waits missing", "\"url\"=\"u\"\n",
       "Could not read SOFTWARE\\Varnholt\\Heraldix\\browserwait1\n"
       "Could not read SOFTWARE\\Varnholt\\Heraldix\\browserwait2\n"},
      {"wait as a long string",
       "\"url\"=\"u\"\n\"browserwait1\"=\"thirty\"\n"
       "\"browserwait2\"=dword:2\n",
       "Could not read SOFTWARE\\Varnholt\\Heraldix\\browserwait1\n"},
      {"overlong url",
       "\"url\"=\"" + std::string(511, 'u') +
           "\"\n\"browserwait1\"=dword:1\n"
           "\"browserwait2\"=dword:2\n",
       "Could not read SOFTWARE\\Varnholt\\Heraldix\\url\n"},
  };
  for (const auto& c : cases) {
    Installation installation;
    installation.WriteRegistry(kHeader + ("\"rootdir\"=\"" + installation.dir() + "\"\n") +
                               c.values);
    RunResult result = installation.Run({"-addtext", "still stored"});
    EXPECT_EQ(result.exitCode, 0) << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(installation.Records().size(), 1u) << c.name;
  }
}

TEST(Settings, RootDirAsExpandableStringIsTakenLiterally) {
  Installation installation;
  std::string hex;
  for (char c : installation.dir() + std::string(1, '\0')) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x,", static_cast<unsigned char>(c));
    hex += byte;
  }
  hex.pop_back();
  installation.WriteRegistry(kHeader + ("\"rootdir\"=hex(2):" + hex + "\n\"url\"=\"\"\n") +
                             "\"browserwait1\"=dword:1\n\"browserwait2\"=dword:2\n");
  RunResult result = installation.Run({"-addtext", "x"});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(installation.Records().size(), 1u);
}

TEST(Settings, OverlongRootDirLeavesTheStoreAtTheRoot) {
  Installation installation;
  installation.WriteRegistry(kHeader + ("\"rootdir\"=\"" + std::string(600, 'r') + "\"\n") +
                             "\"url\"=\"\"\n\"browserwait1\"=dword:1\n\"browserwait2\"=dword:2\n");
  // Run as nobody, so the store is not really made in "/".
  RunResult result = installation.Run({"-list"}, {{"HERALDIX_TEST_RUN_AS_NOBODY", "1"}});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.err,
            "Could not read SOFTWARE\\Varnholt\\Heraldix\\rootdir\n"
            "The file '/Heraldix.db.lck' was not opened. Error: Permission denied\n");
}

TEST(Settings, MissingRegistryFileLeavesTheStoreAtTheRoot) {
  Installation installation;
  RunResult result =
      installation.Run({"-list"}, {{"HERALDIX_REGISTRY", installation.dir() + "/none.reg"},
                                   {"HERALDIX_TEST_RUN_AS_NOBODY", "1"}});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.err,
            "Could not access HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix\n"
            "The file '/Heraldix.db.lck' was not opened. Error: Permission denied\n");
}

}  // namespace
