/*
 * Checks the registry parser on small exports built in memory, and RegistryKey on one temporary
 * file. Most cases wrap a single value line in a header and the section kKey, parse it and compare
 * the stored bytes. Expected data is given with an explicit length, because it holds NUL bytes at
 * which a plain literal would be cut.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace heraldix {

namespace {

const char kKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix";

// Names must be given in lower case, as the parser stores them. The marker for an absent name has
// no closing NUL, so it cannot equal the data of a quoted text.
std::string Value(const RegistryValues& values, const std::string& name) {
  auto found = values.find(name);
  return found == values.end() ? "<missing>" : found->second;
}

// Covers quoted, dword and hex data and the default value. The lengths count the closing NUL:
// "/srv/heraldix" has 13 characters and is stored as 14 bytes.
TEST(ParseRegistryKey, ReadsEveryValueForm) {
  static const struct {
    const char* line;
    const char* name;
    std::string data;
  } cases[] = {
      {"\"rootdir\"=\"/srv/heraldix\"", "rootdir", std::string("/srv/heraldix\0", 14)},
      {"\"q\"=\"a \\\"b\\\" c\\\\d\"", "q", std::string("a \"b\" c\\d\0", 10)},
      {"\"empty\"=\"\"", "empty", std::string("\0", 1)},
      {"\"browserwait1\"=dword:0000001e", "browserwait1", std::string("\x1e\0\0\0", 4)},
      {"\"neg\"=dword:FFFFFFFF", "neg", std::string("\xff\xff\xff\xff", 4)},
      {"\"bin\"=hex:01,02,ff", "bin", std::string("\x01\x02\xff", 3)},
      {"\"exp\"=hex(2):25,00", "exp", std::string("%\0", 2)},
      {"\"MixedCase\"=\"x\"", "mixedcase", std::string("x\0", 2)},
      {"@=\"default\"", "", std::string("default\0", 8)},
  };
  for (const auto& c : cases) {
    std::string text = std::string("REGEDIT4\n\n[") + kKey + "]\n" + c.line + "\n";
    RegistryValues values;
    ASSERT_TRUE(ParseRegistryKey(text, kKey, &values)) << c.line;
    EXPECT_EQ(Value(values, c.name), c.data) << c.line;
  }
}

// Each bad line is followed by a good one, which shows that the parser drops the bad line and
// carries on in the same section.
TEST(ParseRegistryKey, SkipsLinesItCannotParse) {
  static const char* const kBadLines[] = {
      "\"a\"=dword:123456789",  // nine digits
      "\"a\"=dword:xyz",       "\"a\"=hex:0g", "\"a\"=\"unterminated", "\"a\"",
      "a=\"unquoted name\"",   "\"a\"=-",      "; \"a\"=\"comment\"",  "\"a\"=hex(2:00",
  };
  for (const char* line : kBadLines) {
    std::string text = std::string("REGEDIT4\n[") + kKey + "]\n" + line + "\n\"b\"=\"ok\"\n";
    RegistryValues values;
    ASSERT_TRUE(ParseRegistryKey(text, kKey, &values)) << line;
    EXPECT_EQ(values.count("a"), 0u) << line;
    EXPECT_EQ(Value(values, "b"), std::string("ok\0", 3)) << line;
  }
}

// The wanted section stands between two others that set the same name. Since a later line
// overwrites an earlier one, the subkey's "sub" would win if the section were not left at its
// header.
TEST(ParseRegistryKey, FindsOnlyTheNamedSectionIgnoringCase) {
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\"url\"=\"wrong\"\r\n"
      "[hkey_local_machine\\software\\VARNHOLT\\heraldix]\r\n\"url\"=\"right\"\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix\\Sub]\r\n\"url\"=\"sub\"\r\n";
  RegistryValues values;
  ASSERT_TRUE(ParseRegistryKey(text, kKey, &values));
  EXPECT_EQ(Value(values, "url"), std::string("right\0", 6));
}

// The list runs over three lines, one ending in LF and one in CR LF after the backslash, and gives
// 2f 74 6d 70 00. The value "x" after it shows that joining stops where the backslashes do.
TEST(ParseRegistryKey, JoinsHexListsContinuedOverLines) {
  const std::string text = std::string("REGEDIT4\n[") + kKey +
                           "]\n\"rootdir\"=hex(2):2f,74,\\\n  6d,70,\\\r\n  00\n\"x\"=\"y\"\n";
  RegistryValues values;
  ASSERT_TRUE(ParseRegistryKey(text, kKey, &values));
  EXPECT_EQ(Value(values, "rootdir"), std::string("/tmp\0", 5));
  EXPECT_EQ(Value(values, "x"), std::string("y\0", 2));
}

TEST(ParseRegistryKey, ReadsUtf16WithByteOrderMark) {
  const std::string utf8 = std::string("Windows Registry Editor Version 5.00\r\n[") + kKey +
                           "]\r\n\"url\"=\"http://h/\xC3\xA4\"\r\n";
  std::string utf16 = "\xFF\xFE";
  // Widens the sample by hand: an ASCII byte gets a zero high byte, and the pair C3 A4 becomes the
  // one unit E4 00, with the extra step passing over A4.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c == 0xC3) {  // the one two-byte character in the sample: U+00E4
      utf16 += std::string("\xE4\0", 2);
      ++i;
    } else {
      utf16 += std::string(1, static_cast<char>(c)) + std::string(1, '\0');
    }
  }
  RegistryValues values;
  ASSERT_TRUE(ParseRegistryKey(utf16, kKey, &values));
  // Nine bytes of ASCII, two for the decoded character and the closing NUL make 12.
  EXPECT_EQ(Value(values, "url"), std::string("http://h/\xC3\xA4\0", 12));
}

// The texts are, in order: empty, with an unknown header, without a header, with the parent key
// only, with an unclosed section line, and binary. The last is split into two literals because the
// E of "ELF" would otherwise be read as part of the hex escape.
TEST(ParseRegistryKey, RejectsTextsThatAreNoExportOrLackTheKey) {
  static const char* const kTexts[] = {
      "",
      "REGEDIT5\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix]\n",
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix]\n",
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt]\n\"rootdir\"=\"/x\"\n",
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix\n",
      "\x7f"
      "ELF\x02\x01\x01",
  };
  for (const char* text : kTexts) {
    RegistryValues values;
    EXPECT_FALSE(ParseRegistryKey(text, kKey, &values)) << text;
  }
}

// A file on disk is needed because Open takes a path. "abcd" is stored as five bytes with its NUL,
// so it is refused a room of 4 and fits exactly into 5.
TEST(RegistryKey, QueryValueRefusesDataLongerThanTheRoom) {
  char path[] = "/tmp/heraldix-registry-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string text =
      std::string("REGEDIT4\n[") + kKey + "]\n\"four\"=dword:00000001\n\"text\"=\"abcd\"\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);

  RegistryKey key;
  ASSERT_TRUE(key.Open(path, kKey));
  char buffer[8] = {};
  std::size_t size = 0;
  // Asked for in upper case although the file says "four", so this also covers the lookup ignoring
  // case.
  EXPECT_TRUE(key.QueryValue("FOUR", buffer, 4, &size));
  EXPECT_EQ(size, 4u);
  EXPECT_FALSE(key.QueryValue("text", buffer, 4, &size)) << "5 bytes offered 4";
  EXPECT_TRUE(key.QueryValue("text", buffer, 5, &size));
  EXPECT_FALSE(key.QueryValue("missing", buffer, 8, &size));
  std::remove(path);
  EXPECT_FALSE(key.Open(path, kKey)) << "file removed";
}

// The same four bytes get type 3 as "hex:" and type 4 as "hex(4):", so the type comes from the
// prefix and not from the data. A type that is not hex, "zz", still keeps the value, with type 0.
TEST(ParseRegistryKey, ReportsEachValueType) {
  static const struct {
    const char* line;
    uint32_t type;
  } cases[] = {
      {"\"v\"=\"30\"", kRegistryText},
      {"\"v\"=dword:0000001e", kRegistryDword},
      {"\"v\"=hex:1e,00,00,00", kRegistryBinary},
      {"\"v\"=hex(4):1e,00,00,00", kRegistryDword},
      {"\"v\"=hex(2):41,00", 2},
      {"\"v\"=hex(b):1e,00,00,00,00,00,00,00", 11},
      {"\"v\"=hex(zz):01", 0},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("REGEDIT4\n[") + kKey + "]\n" + c.line + "\n";
    RegistryValues values;
    RegistryTypes types;
    ASSERT_TRUE(ParseRegistryKey(text, kKey, &values, &types)) << c.line;
    // Must come before the lookup below: operator[] would insert a 0 for a missing name, and the
    // "hex(zz)" case, which expects 0, would then pass without a stored type.
    ASSERT_EQ(types.count("v"), 1u) << c.line;
    EXPECT_EQ(types["v"], c.type) << c.line;
  }
}

}  // namespace

}  // namespace heraldix
