#include "compress/zlib_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

std::string Inflate(const std::string& stream) {
  return InflateText(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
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
         for (int i = 1; i < 256; ++i) all.push_back(static_cast<char>(i));
         return all;
       }()},
  };
  for (const auto& c : cases) {
    std::string stream = DeflateText(c.text.data(), c.text.size());
    EXPECT_EQ(Inflate(stream), c.text) << c.name;
    // Any zlib reads it back as well: it is a plain RFC 1950 stream.
    std::string check(c.text.size() + 1, '\0');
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
  std::string stream = DeflateText(longText.data(), longText.size());
  EXPECT_EQ(Inflate(stream), longText.substr(0, kInflateLimit));

  std::string withNul("before\0after", 12);
  EXPECT_EQ(Inflate(DeflateText(withNul.data(), withNul.size())), "before");

  std::string text = "\nsome text that is long enough to be cut";
  std::string whole = DeflateText(text.data(), text.size());
  std::string cut = Inflate(whole.substr(0, whole.size() / 2));
  EXPECT_EQ(text.compare(0, cut.size(), cut), 0) << "a cut stream gives a prefix";
}

TEST(InflateTextDeathTest, EndsTheRunOnCorruptStreams) {
  const std::string garbage = "this is no zlib stream";
  EXPECT_EXIT(Inflate(garbage), ::testing::ExitedWithCode(1), "inflate error: -3");
  EXPECT_EXIT(InflateText(nullptr, 5), ::testing::ExitedWithCode(1), "");
}

}  // namespace
