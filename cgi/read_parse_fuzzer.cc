// Feeds arbitrary requests through the page's form input path: gathering
// (ReadLimitedFormInput), then parsing.
// Input layout: QUERY_STRING, a NUL, CONTENT_LENGTH, a NUL, then the body (any
// bytes). A part that its NUL does not close is absent, as an unset variable.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "cgi/form_input.h"
#include "cgi/form_request.h"
#include "cgi/variable_table.h"

namespace heraldix {

namespace {

// Takes the text before the next NUL off the front of `rest`; nullopt when there is
// no NUL left.
std::optional<std::string> TakePart(std::string_view* rest) {
  std::size_t end = rest->find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  std::string part(rest->substr(0, end));
  rest->remove_prefix(end + 1);
  return part;
}

bool OnlyFieldCharacters(const std::string& text) {
  return text.find_first_not_of(kFieldAlphabet) == std::string::npos;
}

}  // namespace

}  // namespace heraldix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace heraldix;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> query = TakePart(&rest);
  std::optional<std::string> contentLength = query ? TakePart(&rest) : std::nullopt;
  std::string body(rest);

  std::FILE* in = fmemopen(body.data(), body.size(), "r");
  if (in == nullptr) return 0;
  std::string input;
  if (!ReadLimitedFormInput(query, contentLength, in, &input)) {
    // Refused unread: nothing of the body may have been taken.
    const int first = std::getc(in);
    std::fclose(in);
    if (first != (body.empty() ? EOF : static_cast<unsigned char>(body[0]))) std::abort();
    return 0;
  }
  // Whatever was left unread starts with the line feed that stopped the body, or
  // the body filled the announced length.
  int next = std::getc(in);
  std::fclose(in);
  std::size_t limit = contentLength ? ContentLengthLimit(*contentLength) : 0;
  if (next != EOF && next != '\n' && limit > 0 && limit > body.size()) std::abort();
  if (input.find('\0') != std::string::npos) std::abort();

  VariableTable variables;
  ParseFormInput(input, &variables);
  if (variables.entries().empty()) std::abort();
  for (const auto& entry : variables.entries()) {
    if (!OnlyFieldCharacters(entry.first) || !OnlyFieldCharacters(entry.second)) std::abort();
  }
  return 0;
}
