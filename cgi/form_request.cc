/*
 * Turns a query string and an announced body length into one text of form input.
 * ReadLimitedFormInput drives the rest: ContentLengthLimit parses the length, a size check decides
 * on the numbers alone, and only then does ReadRequestBody take bytes from the stream and
 * JoinFormInput put the parts together. A refusal leaves the stream and the outputs as they were.
 */
#include "cgi/form_request.h"

#include <cstdint>

namespace heraldix {

namespace {

// The blanks that strtol and atoi skip in the "C" locale.
bool IsLeadingBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view UpToFirstNul(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

std::size_t ContentLengthLimit(std::string_view text) {
  std::string_view::size_type i = 0;
  while (i < text.size() && IsLeadingBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // A length beyond what a size_t holds is clamped rather than wrapped: the body
  // is read as it arrives, so the largest limit just means "until the input ends".
  std::size_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    std::size_t digit = static_cast<std::size_t>(text[i] - '0');
    // The division tests for overflow before multiplying. With a 64-bit size_t,
    // 1844674407370955161 followed by 5 gives exactly SIZE_MAX, while a following 6 clamps;
    // further digits then leave the value at SIZE_MAX.
    value = value > (SIZE_MAX - digit) / 10 ? SIZE_MAX : value * 10 + digit;
  }
  return negative ? 0 : value;
}

bool IsWellFormedContentLength(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string ReadRequestBody(std::FILE* in, std::size_t limit) {
  std::string body;
  while (body.size() < limit) {
    int c = std::getc(in);
    if (c == EOF) break;
    if (c == '\n') {
      std::ungetc(c, in);
      break;
    }
    body.push_back(static_cast<char>(c));
  }
  return body;
}

std::string JoinFormInput(std::string_view query, const std::optional<std::string>& body) {
  std::string text(UpToFirstNul(query));
  if (body) {
    // A body that is present but empty still adds the separator: "a=1" becomes "a=1&".
    if (!text.empty()) text += '&';
    text += UpToFirstNul(*body);
  }
  return text;
}

bool ReadLimitedFormInput(const std::optional<std::string>& query,
                          const std::optional<std::string>& contentLength, std::FILE* in,
                          std::string* input, bool* bodyHadNul, bool* bodyCut) {
  const std::string_view queryPart = UpToFirstNul(query.value_or(std::string()));
  const std::size_t limit = contentLength ? ContentLengthLimit(*contentLength) : 0;
  // Subtracting instead of adding avoids an overflow when the limit is SIZE_MAX, and the first
  // test keeps the difference from wrapping.
  if (queryPart.size() > kMaxFormInputBytes || limit > kMaxFormInputBytes - queryPart.size()) {
    return false;
  }
  std::optional<std::string> body;
  // A limit of 0 leaves the body unset, so no "&" is added and both flags come out false.
  if (limit > 0) body = ReadRequestBody(in, limit);
  if (bodyHadNul != nullptr) *bodyHadNul = body && body->find('\0') != std::string::npos;
  if (bodyCut != nullptr) *bodyCut = body && body->size() < limit;
  *input = JoinFormInput(query.value_or(std::string()), body);
  return true;
}

}  // namespace heraldix
