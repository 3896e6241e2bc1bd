#include "cgi/cgi_form.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstddef>
#include <map>
#include <new>
#include <optional>
#include <string>

#include "cgi/cgi_test_util.h"
#include "cgi/out_of_memory_handler.h"

namespace heraldix {

#if defined(__SANITIZE_ADDRESS__)
#define HERALDIX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HERALDIX_ASAN 1
#endif
#endif

namespace {

using Fields = std::map<std::string, std::string>;

void SetOrUnset(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// Sets up the request: the two environment variables and the body on standard input.
void SetRequest(const std::optional<std::string>& query,
                const std::optional<std::string>& contentLength, const std::string& input) {
  SetOrUnset("QUERY_STRING", query);
  SetOrUnset("CONTENT_LENGTH", contentLength);
  ReplaceStandardInput(input);
}

Fields FieldsOf(const CgiForm& form) {
  return Fields(form.variables.entries().begin(), form.variables.entries().end());
}

TEST(CgiFormTest, ConstructorParsesQueryStringAndBody) {
  static const struct {
    const char* name;
    std::optional<std::string> query;
    std::optional<std::string> contentLength;
    std::string input;
    Fields expected;
    std::string rest;
  } cases[] = {
      {"query and body", "a=1", "3", "b=2", {{"a", "1"}, {"b", "2"}}, ""},
      {"body field wins", "a=1&c=3", "3", "a=2", {{"a", "2"}, {"c", "3"}}, ""},
      {"empty query", "", "3", "b=2", {{"b", "2"}}, ""},
      {"empty body", "a=1", "5", "\nb=2", {{"a", "1"}, {"", ""}}, "\nb=2"},
      {"body longer than announced", std::nullopt, "5", "abcdefgh", {{"abcde", ""}}, "fgh"},
      {"body shorter than announced", std::nullopt, "50", "x=1", {{"x", "1"}}, ""},
      {"length not a number", "a=1", "abc", "b=2", {{"a", "1"}}, "b=2"},
      {"length zero", "a=1", "0", "b=2", {{"a", "1"}}, "b=2"},
      {"length negative", "a=1", "-3", "b=2", {{"a", "1"}}, "b=2"},
      {"length too large", "a=1", "4294967296000", "b=2", {{"a", "1"}, {"b", "2"}}, ""},
      {"no length", "a=1", std::nullopt, "b=2", {{"a", "1"}}, "b=2"},
      {"no form input", std::nullopt, std::nullopt, "b=2", {{"", ""}}, "b=2"},
      {"decoding before cleaning",
       "name=John+Smith&city=New%20York",
       std::nullopt,
       "",
       {{"name", "John_Smith"}, {"city", "New_York"}},
       ""},
  };
  for (const auto& c : cases) {
    SetRequest(c.query, c.contentLength, c.input);
    CgiForm form;
    EXPECT_EQ(FieldsOf(form), c.expected) << c.name;
    EXPECT_EQ(RestOfStandardInput(), c.rest) << c.name;
  }
}

TEST(CgiFormTest, SecondReadParseOnlyComplains) {
  SetRequest("a=1", std::nullopt, "");
  CgiForm form;
  SetRequest("b=2", "3", "c=3");
  StreamCapture err(stderr);
  form.ReadParse();
  EXPECT_EQ(err.Finish(), "Don't Call ReadParse twice !!!!\n");
  EXPECT_EQ(FieldsOf(form), (Fields{{"a", "1"}}));
  EXPECT_EQ(RestOfStandardInput(), "c=3");
}

TEST(CgiFormTest, ExpandsWithItsOwnVariables) {
  SetRequest("colour=blue", std::nullopt, "");
  CgiForm form;
  form.variables.Set("HDX::table", "<tr></tr>");
  EXPECT_EQ(form.ExpandTemplate("[$colour $HDX::table\n]"), "[blue<tr></tr>]");
  EXPECT_EQ(form.LineNumberAt("a\nb\nc", 4), "3");
}

TEST(CgiFormTest, ConstructionInstallsTheOutOfMemoryHandler) {
  std::set_new_handler(nullptr);
  SetRequest(std::nullopt, std::nullopt, "");
  CgiForm form;
  EXPECT_EQ(std::get_new_handler(), &OutOfMemoryHandler);
}

// The handler once ended the process itself; it reports up now, and the
// program driver ends the run with the message and exit code 1.
TEST(CgiFormTest, OutOfMemoryHandlerReportsTheFailureUp) {
  EXPECT_THROW(OutOfMemoryHandler(), std::bad_alloc);
  EXPECT_STREQ(kOutOfMemoryMessage, "Not enough free memory; new failed\n");
}

// Kept where the optimiser cannot see that the allocation is unused.
void* volatile allocationSink;

TEST(CgiFormTest, FailedAllocationAfterParsingIsReportedUp) {
#ifdef HERALDIX_ASAN
  GTEST_SKIP() << "AddressSanitizer reports oversized allocations itself";
#else
  SetRequest(std::nullopt, std::nullopt, "");
  volatile std::size_t huge = static_cast<std::size_t>(-1) / 2;
  CgiForm form;
  EXPECT_THROW(allocationSink = ::operator new(huge), std::bad_alloc);
#endif
}

}  // namespace

}  // namespace heraldix
