// The -deflate tool: standard input to a zlib stream in Zip.gz.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

// Inflates into a fixed buffer of 1 MiB. Damaged data and a text too large for the buffer both
// give the marker string, which equals none of the expected texts, so a new case must stay under
// that size (the largest now is 100,001 bytes).
std::string Uncompress(const std::string& stream) {
  std::string text(1 << 20, '\0');
  // In and out: the buffer's capacity before the call, the number of bytes written after it.
  uLongf length = text.size();
  if (uncompress(reinterpret_cast<Bytef*>(&text[0]), &length,
                 reinterpret_cast<const Bytef*>(stream.data()), stream.size()) != Z_OK) {
    return "<not a zlib stream>";
  }
  return text.substr(0, length);
}

// The tool puts a line feed before each line instead of after it, so "a\nb\n" and "a\nb" both
// become "\na\nb", and a single empty line becomes "\n".
TEST(Deflate, EchoesTheTextAndWritesItsZlibStream) {
  static const struct {
    const char* name;
    std::string input;
    std::string text;
  } cases[] = {
      {"two lines", "a\nb\n", "\na\nb"},
      {"no final line feed", "a\nb", "\na\nb"},
      {"one empty line", "\n", "\n"},
      {"one byte", "x", "\nx"},
      {"large", std::string(100000, 'q') + "\n", "\n" + std::string(100000, 'q')},
  };
  for (const auto& c : cases) {
    Installation installation;
    RunResult result = installation.Run({"-deflate"}, {}, c.input);
    EXPECT_EQ(result.exitCode, 0) << c.name;
    EXPECT_EQ(result.out, "Reading from STDIN...\n" + c.text) << c.name;
    EXPECT_EQ(Uncompress(installation.ReadFile("Zip.gz")), c.text) << c.name;
  }
}

TEST(Deflate, NoInputLeavesAnExistingFileAlone) {
  Installation installation;
  installation.WriteFile("Zip.gz", "old");
  RunResult result = installation.Run({"-deflate"}, {}, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "Reading from STDIN...\nNo data from STDIN\n");
  EXPECT_EQ(installation.ReadFile("Zip.gz"), "old");
}

// A Zip.gz that was not written must not end the run with 0.
TEST(Deflate, AFileThatCannotBeWrittenFailsTheRun) {
  Installation installation;
  // A directory in the file's place makes the open fail for root too, whom permission bits would
  // not stop.
  mkdir((installation.dir() + "/Zip.gz").c_str(), 0700);
  RunResult result = installation.Run({"-deflate"}, {}, "x\n");
  EXPECT_EQ(result.exitCode, 6);
  EXPECT_EQ(result.err, "Can not open file " + installation.dir() + "/Zip.gz Is a directory\n");
}

}  // namespace

}  // namespace heraldix
