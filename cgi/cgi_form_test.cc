/*
 * Checks that a form object parses its input on construction and that expansion sees both the
 * fields and variables set afterwards.
 */
#include "cgi/cgi_form.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace heraldix {

namespace {

using Fields = std::map<std::string, std::string>;

Fields FieldsOf(const CgiForm& form) {
  return Fields(form.variables.entries().begin(), form.variables.entries().end());
}

TEST(CgiFormTest, ParsesTheFormInputItIsGiven) {
  static const struct {
    const char* name;
    std::string input;
    Fields expected;
  } cases[] = {
      {"query and body joined", "a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"the last of a repeated field wins", "a=1&c=3&a=2", {{"a", "2"}, {"c", "3"}}},
      {"no form input", "", {{"", ""}}},
      {"decoding before cleaning",
       "name=John+Smith&city=New%20York",
       {{"name", "John_Smith"}, {"city", "New_York"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(FieldsOf(CgiForm(c.input)), c.expected) << c.name;
}

TEST(CgiFormTest, ExpandsWithItsOwnVariables) {
  CgiForm form("colour=blue");
  // Form input could not supply this name, because cleaning turns each colon into an underscore.
  form.variables.Set("HDX::table", "<tr></tr>");
  // The newline ending the second reference is swallowed with it, so "]" follows the table
  // directly.
  EXPECT_EQ(form.ExpandTemplate("[$colour $HDX::table\n]"), "[blue<tr></tr>]");
  EXPECT_EQ(form.LineNumberAt("a\nb\nc", 4), "3");
}

}  // namespace

}  // namespace heraldix
