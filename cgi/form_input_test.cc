/*
 * Pins down how form input is split, decoded and cleaned. Whole inputs go through ParseFormInput
 * and are compared as complete field maps, while the two lookups that return values uncleaned are
 * tested for one field name. The helpers for escapes and cleaning are then tested alone, at the
 * edges of the character sets they accept.
 */
#include "cgi/form_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace heraldix {

namespace {

using Fields = std::map<std::string, std::string>;

// Copies the table into an ordered map, so a comparison catches extra and missing fields alike and
// does not depend on the table's own order.
Fields Parse(const std::string& input) {
  VariableTable table;
  ParseFormInput(input, &table);
  return Fields(table.entries().begin(), table.entries().end());
}

TEST(ParseFormInputTest, StoresDecodedCleanedFields) {
  static const struct {
    const char* name;
    // A std::string, because one input holds a literal NUL and needs its length of 9 given; a
    // plain C string would end there.
    std::string input;
    Fields expected;
  } cases[] = {
      {"plus and escaped blank",
       "name=John+Smith&city=New%20York",
       {{"name", "John_Smith"}, {"city", "New_York"}}},
      {"last repeated name wins", "a=1&a=2", {{"a", "2"}}},
      {"names are case sensitive", "a=1&A=2", {{"a", "1"}, {"A", "2"}}},
      {"later equals signs dropped", "a=b=c", {{"a", "bc"}}},
      {"no equals sign", "flag", {{"flag", ""}}},
      {"empty name", "=v", {{"", "v"}}},
      {"empty input", "", {{"", ""}}},
      {"trailing ampersand", "a=1&", {{"a", "1"}, {"", ""}}},
      {"adjacent ampersands", "a=1&&b=2", {{"a", "1"}, {"", ""}, {"b", "2"}}},
      {"only ampersands", "&&", {{"", ""}}},
      {"hex pairs", "p=%41%62", {{"p", "Ab"}}},
      {"lower case hex", "p=%4a", {{"p", "J"}}},
      {"upper case hex", "p=%4A", {{"p", "J"}}},
      {"decoded delimiters are data", "p=%3D%26", {{"p", "=&"}}},
      {"decoded plus", "p=%2b", {{"p", "+"}}},
      {"decoded percent", "p=%25", {{"p", "%"}}},
      {"decoded equals names a field", "%3D=1", {{"=", "1"}}},
      {"decoded ampersand names a field", "%26=1", {{"&", "1"}}},
      {"not hex", "p=%zz", {{"p", "_zz"}}},
      {"percent at the end", "p=5%", {{"p", "5_"}}},
      {"one digit at the end", "p=%4", {{"p", "_4"}}},
      {"one digit before ampersand", "p=%4&q=1", {{"p", "_4"}, {"q", "1"}}},
      {"one digit before equals", "p%4=x", {{"p_4", "x"}}},
      {"malformed then valid escape", "p=%%41", {{"p", "_A"}}},
      {"decoded NUL ends the value", "p=x%00y", {{"p", "x"}}},
      {"decoded NUL ends only its segment", "p=x%00y&q=1", {{"p", "x"}, {"q", "1"}}},
      {"decoded NUL ends only the name half", "n%00ame=v", {{"n", "v"}}},
      {"literal NUL ends its half", std::string("a=x\0y&b=1", 9), {{"a", "x"}, {"b", "1"}}},
      {"markup cleaned", "p=<b>", {{"p", "_b_"}}},
      {"escaped high byte cleaned", "p=%E4", {{"p", "_"}}},
      {"raw high bytes cleaned", "p=\xc3\xa4", {{"p", "__"}}},
      {"page variable name cannot be formed", "HDX::table=x", {{"HDX__table", "x"}}},
      {"plus everywhere", "+=+", {{"_", "_"}}},
      {"alphabet kept", "k=az.AZ-09_@+%2B", {{"k", "az.AZ-09_@_+"}}},
  };
  // In "p=%%41" the first "%" is followed by "%4", no hex pair, so it alone becomes a blank and
  // then "_". Scanning resumes at the second "%", which decodes to "A", giving "_A".
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.input), c.expected) << c.name << ": " << c.input;
  }
}

TEST(ParseFormInputTest, LongInputsHaveNoLimit) {
  std::string value(100000, 'v');
  EXPECT_EQ(Parse("n=" + value + "&m=%41"), (Fields{{"n", value}, {"m", "A"}}));
}

TEST(ParseFormInputTest, NeverReadsPastItsInput) {
  // The views end inside a buffer whose next bytes would complete an escape.
  const char buffer[] = "p=%41&q=1";
  VariableTable table;
  // Four bytes are "p=%4"; the "1" lying just behind the view would make it "%41", an "A". Correct
  // code sees only one digit, turns the "%" into "_" and keeps the "4".
  ParseFormInput(std::string_view(buffer, 4), &table);
  EXPECT_EQ(Fields(table.entries().begin(), table.entries().end()), (Fields{{"p", "_4"}}));
  VariableTable shorter;
  // With three bytes the "%" is the last one, and both digits lie outside the view.
  ParseFormInput(std::string_view(buffer, 3), &shorter);
  EXPECT_EQ(Fields(shorter.entries().begin(), shorter.entries().end()), (Fields{{"p", "_"}}));
}

TEST(DecodedFormValueTest, GivesTheLastValueAsSentForTheStoredName) {
  static const struct {
    const char* name;
    std::string input;
    // Expected values may hold a NUL, so they carry their length. The literal is split as "1\0"
    // "2" because "\02" would be read as a single octal escape.
    std::string expected;
  } cases[] = {
      {"blanks and escapes decoded", "a=x&ack=1+2%203", "1 2 3"},
      {"not cleaned", "ack=1%2C2_3", "1,2_3"},
      {"decoded NUL kept", "ack=1%002", std::string("1\0" "2", 3)},
      {"literal NUL kept", std::string("ack=1\0" "2&b=1", 9), std::string("1\0" "2", 3)},
      {"last repeated name wins", "ack=1&ack=2", "2"},
      {"name matched as stored", "a%63k=1", "1"},
      {"name cut at NUL as stored", "ack%00x=1", "1"},
      {"absent", "acks=1&ac=2", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodedFormValue(c.input, "ack"), c.expected) << c.name;
  }
}

TEST(DecodeHexPairTest, AcceptsTwoHexDigitsOfEitherCase) {
  static const struct {
    const char* escape;
    unsigned char expected;
  } cases[] = {
      {"%41", 0x41}, {"%4a", 0x4a}, {"%4A", 0x4a}, {"%aF", 0xaf},
      {"%Fa", 0xfa}, {"%00", 0x00}, {"%ff", 0xff}, {"%09", 0x09},
  };
  for (const auto& c : cases) {
    // The value starts as "x" (0x78), which no case expects, so a call that returns true without
    // writing is noticed.
    char value = 'x';
    EXPECT_TRUE(DecodeHexPair(c.escape, &value)) << c.escape;
    // Where char is signed, 0xfa would compare as a negative number without the cast.
    EXPECT_EQ(static_cast<unsigned char>(value), c.expected) << c.escape;
  }
}

TEST(DecodeHexPairTest, RefusesAnythingElseAndLeavesTheValue) {
  // The characters "/", ":", "@", "`", "g" and "G" sit directly beside the ranges of valid digits,
  // so a bound wrong by one shows up. Blank and sign are included because number parsers such as
  // strtol accept them in front of a digit.
  for (const char* escape :
       {"%g0", "%0g", "% 1", "%1 ", "%-1", "%+1", "%G1", "%\xb1\x31", "%:0", "%@0", "%`0", "%0/"}) {
    char value = 'x';
    EXPECT_FALSE(DecodeHexPair(escape, &value)) << escape;
    EXPECT_EQ(value, 'x') << escape;
  }
}

TEST(SanitizeFieldTest, KeepsExactlyTheFieldAlphabet) {
  EXPECT_EQ(std::strlen(kFieldAlphabet), 70u);
  // Starts at 1 because NUL cuts the text instead of being replaced, and strchr would find the
  // alphabet's own terminator for it.
  for (int byte = 1; byte < 256; ++byte) {
    std::string text(1, static_cast<char>(byte));
    bool allowed = std::strchr(kFieldAlphabet, byte) != nullptr;
    EXPECT_EQ(SanitizeField(text), allowed ? text : "_") << "byte " << byte;
  }
}

TEST(SanitizeFieldTest, EndsAtTheFirstNul) {
  // The explicit lengths carry the bytes behind the NUL into the string; from "a b", NUL, "c d"
  // only "a b" remains, and its blank becomes "_".
  EXPECT_EQ(SanitizeField(std::string("a b\0c d", 7)), "a_b");
  EXPECT_EQ(SanitizeField(std::string("\0c", 2)), "");
  EXPECT_EQ(SanitizeField(""), "");
}

TEST(InspectFormField, CountsEverySegmentAndSeesEscapesTheDecodingTurnsToBlanks) {
  const struct {
    const char* input;
    int count;
    // Needed besides the value: "1%2" decodes to "1 2", just as "1+2" does, and only this flag
    // tells them apart.
    bool badEscape;
    const char* value;
  } cases[] = {
      {"ack=1+2", 1, false, "1 2"},
      {"ack=1&x=%zz&ack=2", 2, false, "2"},  // another field's escape is its own business
      {"%61ck=1", 1, false, "1"},            // the name as ParseFormInput stores it
      {"ack=1%", 1, true, "1 "},
      {"ack=1%2", 1, true, "1 2"},
      {"ack=1%g0", 1, true, "1 g0"},
      {"ack%=1", 0, false, ""},  // a name with a blank in it is another name
      {"ack", 1, false, ""},
      {"x=1", 0, false, ""},
  };
  for (const auto& c : cases) {
    const SentField field = InspectFormField(c.input, "ack");
    EXPECT_EQ(field.count, c.count) << c.input;
    EXPECT_EQ(field.badEscape, c.badEscape) << c.input;
    EXPECT_EQ(field.value, c.value) << c.input;
  }
}

}  // namespace

}  // namespace heraldix
