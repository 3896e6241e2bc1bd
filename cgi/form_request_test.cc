/*
 * Checks the gathering of form input against streams held in memory. The tests walk tables of
 * rows, each with an input and the expected result, and print the row's name or text on failure.
 * Draining the stream afterwards with Rest shows whether a byte too many was taken, which the
 * returned text alone would not.
 */
#include "cgi/form_request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace heraldix {

namespace {

// A stream reading exactly `contents`, for the length of the object.
class MemoryStream {
 public:
  explicit MemoryStream(const std::string& contents)
      : contents_(contents), file_(fmemopen(contents_.data(), contents_.size(), "r")) {}
  // The destructor body runs before the members are destroyed, so the stream closes while its
  // buffer still exists.
  ~MemoryStream() { std::fclose(file_); }
  std::FILE* get() const { return file_; }
  // Consumes what it returns, so a second call gives the empty text; call it after the read under
  // test.
  std::string Rest() const {
    std::string rest;
    for (int c; (c = std::getc(file_)) != EOF;) rest.push_back(static_cast<char>(c));
    return rest;
  }

 private:
  // Must stay declared before file_: members are initialized in declaration order, and fmemopen is
  // given this string's buffer.
  std::string contents_;
  std::FILE* file_;
};

// Blanks count only before the sign, so "- 5" has no digit right after the minus and gives 0.
// 18446744073709551615 is the largest 64-bit value and one more clamps to it, so these rows hold
// where size_t has 64 bits.
TEST(ContentLengthLimitTest, ReadsTheLeadingDecimalNumber) {
  static const struct {
    const char* text;
    std::size_t expected;
  } cases[] = {
      {"5", 5},
      {" 12xyz", 12},
      {"\t\n\v\f\r 7", 7},
      {"+9", 9},
      {"007", 7},
      {"abc", 0},
      {"", 0},
      {"0", 0},
      {"-3", 0},
      {"-0", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"3 4", 3},
      {"2147483648", 2147483648u},
      {"18446744073709551615", SIZE_MAX},
      {"18446744073709551616", SIZE_MAX},
      {"99999999999999999999999999999999", SIZE_MAX},
      {"-99999999999999999999999999999999", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContentLengthLimit(c.text), c.expected) << '"' << c.text << '"';
  }
}

// With "abc\n" and limit 3 the loop ends on the limit before it looks at the line feed. The rows
// with a NUL pass an explicit length, since a plain literal would end at the NUL.
TEST(ReadRequestBodyTest, StopsAtTheLimitTheEndOrBeforeALineFeed) {
  static const struct {
    const char* name;
    std::string input;
    std::size_t limit;
    std::string body;
    std::string rest;
  } cases[] = {
      {"longer than the limit", "abcdefgh", 5, "abcde", "fgh"},
      {"exactly the limit", "abc", 3, "abc", ""},
      {"shorter than the limit", "ab", 10, "ab", ""},
      {"nothing arrives", "", 10, "", ""},
      {"line feed stays unread", "a=1\nb=2", 100, "a=1", "\nb=2"},
      {"line feed first", "\nb=2", 100, "", "\nb=2"},
      {"line feed just past the limit", "abc\n", 3, "abc", "\n"},
      {"carriage return is data", "a\r\n", 100, "a\r", "\n"},
      {"NUL bytes are data", std::string("a\0b", 3), 100, std::string("a\0b", 3), ""},
      {"high bytes are data", "\xff\x80", 100, "\xff\x80", ""},
      {"largest limit reads to the end", "abc", SIZE_MAX, "abc", ""},
  };
  for (const auto& c : cases) {
    MemoryStream in(c.input);
    EXPECT_EQ(ReadRequestBody(in.get(), c.limit), c.body) << c.name;
    // Finds the line feed again only if ReadRequestBody pushed it back.
    EXPECT_EQ(in.Rest(), c.rest) << c.name;
  }
}

// The input "\nb=2" with length 5 gives a body that is present but empty, hence "a=1&"; length 0
// gives no body and hence no ampersand. In the NUL rows the whole body is read, so nothing is left
// over although the joined text stops at the NUL.
TEST(ReadLimitedFormInputTest, JoinsQueryAndBodyWithOneAmpersand) {
  static const struct {
    const char* name;
    std::optional<std::string> query;
    std::optional<std::string> contentLength;
    std::string input;
    std::string expected;
    std::string rest;
  } cases[] = {
      {"query and body", "a=1", "3", "b=2", "a=1&b=2", ""},
      {"query only", "a=1", std::nullopt, "b=2", "a=1", "b=2"},
      {"body only", std::nullopt, "3", "b=2", "b=2", ""},
      {"empty query and body", "", "3", "b=2", "b=2", ""},
      {"empty body after line feed", "a=1", "5", "\nb=2", "a=1&", "\nb=2"},
      {"body cut at the length", std::nullopt, "5", "abcdefgh", "abcde", "fgh"},
      {"short body", "q", "100", "ab", "q&ab", ""},
      {"length with trailing junk", std::nullopt, " 12xyz", "0123456789abcdef", "0123456789ab",
       "cdef"},
      {"length not a number", "a=1", "abc", "b=2", "a=1", "b=2"},
      {"length zero", "a=1", "0", "b=2", "a=1", "b=2"},
      {"length negative", "a=1", "-3", "b=2", "a=1", "b=2"},
      {"length empty", "a=1", "", "b=2", "a=1", "b=2"},
      {"NUL ends the body", "a=1", "9", std::string("b=2\0c=3", 7), "a=1&b=2", ""},
      {"NUL first in the body", "a=1", "9", std::string("\0c=3", 4), "a=1&", ""},
      {"nothing at all", std::nullopt, std::nullopt, "", "", ""},
  };
  for (const auto& c : cases) {
    MemoryStream in(c.input);
    std::string input;
    EXPECT_TRUE(ReadLimitedFormInput(c.query, c.contentLength, in.get(), &input)) << c.name;
    EXPECT_EQ(input, c.expected) << c.name;
    EXPECT_EQ(in.Rest(), c.rest) << c.name;
  }
}

// The announced length decides, not what arrives: the stream holds 3 bytes in each row, yet a
// length of 8192 is accepted and 8193 refused. With the 3-byte query "a=1", 8189 still fits and
// 8190 does not.
TEST(ReadLimitedFormInputTest, RefusesMoreThanTheLimitWithoutReadingTheBody) {
  const std::string full(kMaxFormInputBytes, 'q');
  static const struct {
    const char* name;
    std::optional<std::string> query;
    std::optional<std::string> contentLength;
    bool accepted;
  } cases[] = {
      {"query at the limit", full, std::nullopt, true},
      {"query one byte over", full + "q", std::nullopt, false},
      {"body at the limit", std::nullopt, std::to_string(kMaxFormInputBytes), true},
      {"body one byte over", std::nullopt, std::to_string(kMaxFormInputBytes + 1), false},
      {"query and body at the limit", "a=1", std::to_string(kMaxFormInputBytes - 3), true},
      {"query and body one over", "a=1", std::to_string(kMaxFormInputBytes - 2), false},
      {"a 100 MB body", std::nullopt, "104857600", false},
      {"a length beyond any size", "a=1", "99999999999999999999999", false},
      {"a NUL ends the query", full + std::string(1, '\0') + "more", std::nullopt, true},
  };
  for (const auto& c : cases) {
    MemoryStream in("b=2");
    std::string input = "untouched";
    EXPECT_EQ(ReadLimitedFormInput(c.query, c.contentLength, in.get(), &input), c.accepted)
        << c.name;
    if (!c.accepted) {
      EXPECT_EQ(input, "untouched") << c.name;
      EXPECT_EQ(in.Rest(), "b=2") << c.name << ": the body stays unread";
    }
  }
}

}  // namespace

}  // namespace heraldix
