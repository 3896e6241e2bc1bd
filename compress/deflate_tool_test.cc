/*
 * Checks the line reader against a table of inputs, each passed through a temporary file because
 * the reader takes a FILE*.
 */
#include "compress/deflate_tool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace heraldix {

namespace {

std::string LinesOf(const std::string& input) {
  std::FILE* in = tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  // Writing leaves the position at the end, where the reader would meet EOF at once; C also
  // requires repositioning between writing and reading.
  std::rewind(in);
  std::string text = ReadLinesWithLeadingBreaks(in);
  std::fclose(in);
  return text;
}

TEST(ReadLinesWithLeadingBreaks, PutsALineFeedBeforeEveryLine) {
  static const struct {
    const char* name;
    std::string input;
    std::string text;
  } cases[] = {
      {"no input", "", ""},
      {"one empty line", "\n", "\n"},
      {"two lines", "a\nb\n", "\na\nb"},
      {"no final line feed", "a\nb", "\na\nb"},
      {"blank line inside", "a\n\nb\n", "\na\n\nb"},
      {"carriage returns stay", "a\r\n", "\na\r"},
  };
  for (const auto& c : cases) EXPECT_EQ(LinesOf(c.input), c.text) << c.name;
}

}  // namespace

}  // namespace heraldix
