/*
 * Sends texts through DeflateText and InflateText, compares with zlib's own uncompress, and fixes
 * where inflating ends and how failures are reported. The two helpers expect success, so the
 * failure test calls InflateText directly.
 */
#include "compress/zlib_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace heraldix {

namespace {

std::string Inflate(const std::string& stream) {
  std::string text;
  ZlibFailure failure;
  // The ASSERT macros need a function returning void, so a failure here is recorded and the still
  // empty text is returned.
  EXPECT_TRUE(InflateText(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(),
                          &text, &failure))
      << failure.message;
  return text;
}

std::string Deflate(const std::string& text) {
  std::string stream;
  ZlibFailure failure;
  EXPECT_TRUE(DeflateText(text.data(), text.size(), &stream, &failure)) << failure.message;
  return stream;
}

TEST(DeflateText, RoundTripsTextsOfEverySize) {
  static const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"one byte", "\n"},
      {"two bytes", "\na"},
      {"short line", "\nDisk full on db01"},
      {"repetitive", std::string(30000, 'x')},
      {"every byte but NUL",
       [] {
         std::string all;
         // Counting starts at 1 because InflateText ends its text at the first zero byte.
         for (int i = 1; i < 256; ++i) all.push_back(static_cast<char>(i));
         return all;
       }()},
  };
  for (const auto& c : cases) {
    std::string stream = Deflate(c.text);
    EXPECT_EQ(Inflate(stream), c.text) << c.name;
    // Any zlib reads it back as well: it is a plain RFC 1950 stream.
    std::string check(c.text.size() + 1, '\0');
    // Goes in as the room available and comes out as the length written; the spare byte gives even
    // the empty text some room.
    uLongf checkLength = check.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&check[0]), &checkLength,
                         reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
              Z_OK)
        << c.name;
    EXPECT_EQ(check.substr(0, checkLength), c.text) << c.name;
  }
}

TEST(InflateText, StopsAtTheLimitAtNulAndAtTheStreamsEnd) {
  std::string longText(kInflateLimit + 500, 'y');
  std::string stream = Deflate(longText);
  EXPECT_EQ(Inflate(stream), longText.substr(0, kInflateLimit));

  std::string withNul("before\0after", 12);
  EXPECT_EQ(Inflate(Deflate(withNul)), "before");

  std::string text = "\nsome text that is long enough to be cut";
  std::string whole = Deflate(text);
  // How much half a stream yields depends on zlib's encoding, so the test asks only for a prefix,
  // which may be empty.
  std::string cut = Inflate(whole.substr(0, whole.size() / 2));
  EXPECT_EQ(text.compare(0, cut.size(), cut), 0) << "a cut stream gives a prefix";
}

TEST(InflateText, ReportsCorruptStreamsAndNoStreamUp) {
  const std::string garbage = "this is no zlib stream";
  std::string text = "untouched";
  ZlibFailure failure;
  EXPECT_FALSE(InflateText(reinterpret_cast<const unsigned char*>(garbage.data()), garbage.size(),
                           &text, &failure));
  // -3 is zlib's Z_DATA_ERROR: the first two bytes, "th", do not pass the header check.
  EXPECT_EQ(failure.message, "inflate error: -3\n");
  EXPECT_FALSE(failure.toStandardOutput);
  EXPECT_EQ(text, "untouched");
  // The null pointer is refused before zlib is called, so the length of 5 plays no part.
  EXPECT_FALSE(InflateText(nullptr, 5, &text, &failure));
  EXPECT_EQ(failure.message, "out of memory\n");
  EXPECT_TRUE(failure.toStandardOutput);
}

}  // namespace

}  // namespace heraldix
