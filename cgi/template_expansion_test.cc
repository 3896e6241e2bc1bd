/*
 * Checks template expansion and line numbering by comparing whole output strings, so consumed
 * delimiters and the error text count to the byte. A fixture fills a table in which some values
 * name other variables, which gives the chains that runs of "$" follow. Line numbers are tested
 * both inside the error text and through LineNumberOf alone.
 */
#include "cgi/template_expansion.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace heraldix {

namespace {

// The error text that stands in for an unresolvable reference.
std::string Error(const std::string& name, int line, const std::string& chain) {
  // `chain` brings its own arrows, the last one included, as in "lost -> shade -> ".
  return " Fehler: Variable '" + name + "' wurde nicht in der Zeile " + std::to_string(line) +
         " gefunden! Die Ableitung ist: " + chain + ".";
}

class ExpandReferencesTest : public ::testing::Test {
 protected:
  ExpandReferencesTest() {
    variables.Set("colour", "red");
    variables.Set("pick", "colour");
    variables.Set("none", "");
    variables.Set("a", "1");
    // The comma makes this a name of its own: "$a, " gives "comma", not "1" and a comma.
    variables.Set("a,", "comma");
    variables.Set("a$b", "joined");
    variables.Set("self", "self");
    variables.Set("lost", "shade");
    variables.Set("price", "$a costs");
    variables.Set("lines", "x\ny");
    // Present so that looking up the empty name would succeed; a reference with an empty name must
    // still give the error text.
    variables.Set("", "never used");
  }

  VariableTable variables;
};

// The blank or line feed that ends a name vanishes, so "$colour car" gives "redcar" and the last
// line feed is missing. The error text starts with a blank, hence the two blanks after C.
TEST_F(ExpandReferencesTest, WorkedExampleComesOutByteForByte) {
  VariableTable table;
  table.Set("colour", "red");
  table.Set("pick", "colour");
  table.Set("none", "");
  std::string text = "A $colour car\nB $$pick car\nC $shade car $none\n";
  std::string expected =
      "A redcar\nB redcar\nC  Fehler: Variable 'shade' wurde nicht in der Zeile 3 gefunden! "
      "Die Ableitung ist: shade -> .car ";
  EXPECT_EQ(ExpandReferences(text, table), expected);
}

TEST_F(ExpandReferencesTest, ReplacesReferences) {
  static const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"no reference", "plain text\n", "plain text\n"},
      {"empty text", "", ""},
      {"blank delimiter consumed", "x $a y", "x 1y"},
      {"tab delimiter consumed", "x $a\ty", "x 1y"},
      {"line feed delimiter consumed", "x $a\ny", "x 1y"},
      {"punctuation belongs to the name", "$a, ", "comma"},
      {"dollar inside a name", "$a$b ", "joined"},
      {"two levels", "$$pick\t", "red"},
      {"value naming a variable is copied", "$pick ", "colour"},
      {"value with a dollar is not rescanned", "$price ", "$a costs"},
      {"empty value", "[$none\n]", "[]"},
      {"looping names end after the run", "$$$self ", "self"},
      {"long run on a loop", "$$$$$$$$$$self ", "self"},
      {"reference at the very end", "end $a", "end 1"},
      {"NUL bytes are plain text", std::string("x\0$a y", 6), std::string("x\0001y", 4)},
      {"absent name", "\n\n$missing\n", "\n\n" + Error("missing", 3, "missing -> ")},
      {"absent at the second level", "$$lost ", Error("shade", 1, "lost -> shade -> ")},
      {"value absent as a name", "$$$a ", Error("1", 1, "a -> 1 -> ")},
      {"empty value at an inner level", "$$none ", Error("", 1, "none ->  -> ")},
      {"dollar before a blank", "$ ", Error("", 1, " -> ")},
      {"run before a blank", "$$ x", Error("", 1, " -> ") + "x"},
      {"name with a NUL", std::string("$a\0 ", 4),
       Error(std::string("a\0", 2), 1, std::string("a\0 -> ", 6))},
      {"name ending in a dollar", "$a$", Error("a$", 1, "a$ -> ")},
      {"trailing dollar", "x $", "x " + Error("", 1, " -> ")},
      {"trailing run", "x\n$$$", "x\n" + Error("", 2, " -> ")},
      {"lone dollar", "$", Error("", 1, " -> ")},
      {"line numbers follow the template, not the values", "$lines $missing ",
       "x\ny" + Error("missing", 1, "missing -> ")},
      {"line numbers count consumed line feeds", "a\nb\n$m1 \n$m2\n$m3",
       "a\nb\n" + Error("m1", 3, "m1 -> ") + "\n" + Error("m2", 4, "m2 -> ") +
           Error("m3", 5, "m3 -> ")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpandReferences(c.text, variables), c.expected) << c.name << ": " << c.text;
  }
}

TEST_F(ExpandReferencesTest, LeavesTheTableUnchanged) {
  // The copy is needed: entries() returns a reference, which would compare equal to itself.
  auto before = variables.entries();
  ExpandReferences("$missing $$lost $$none $ $a\n", variables);
  EXPECT_EQ(variables.entries(), before);
}

TEST_F(ExpandReferencesTest, NeverReadsPastItsInput) {
  const char buffer[] = "x $a, $";
  // The view ends before the comma, so the name is "a"; reading on would find "a," and give
  // "comma".
  EXPECT_EQ(ExpandReferences(std::string_view(buffer, 4), variables), "x 1");
  EXPECT_EQ(LineNumberOf(std::string_view("a\nb", 1), 3), "1");
}

TEST(LineNumberOfTest, CountsLineFeedsBeforeThePosition) {
  static const struct {
    std::string text;
    std::size_t position;
    const char* expected;
  } cases[] = {
      {"", 0, "1"},       {"abc", 0, "1"},   {"a\nb", 1, "1"}, {"a\nb", 2, "2"},
      {"\n\n\n", 3, "4"}, {"a\n", 100, "2"}, {"\n", 0, "1"},   {std::string(12, '\n'), 11, "12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LineNumberOf(c.text, c.position), c.expected)
        << "position " << c.position << " in " << c.text;
  }
}

}  // namespace

}  // namespace heraldix
