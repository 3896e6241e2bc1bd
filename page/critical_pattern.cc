#include "page/critical_pattern.h"

namespace heraldix {

namespace {

// The library's matcher recurses per character for many expressions: a text
// of a hundred kilobytes could overflow the stack and end the page view.
constexpr std::size_t kMatchedBytes = 2048;

}  // namespace

bool CriticalPattern::Compile(const std::string& expression, std::string* error) {
  regex_.reset();
  if (expression.empty()) return true;
  try {
    regex_ = std::make_shared<const std::regex>(
        expression, std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
    return true;
  } catch (const std::regex_error& failure) {
    *error = failure.what();
    return false;
  }
}

bool CriticalPattern::Marks(const std::string& text) const {
  if (regex_ == nullptr) return false;
  try {
    const std::size_t length = text.size() < kMatchedBytes ? text.size() : kMatchedBytes;
    return std::regex_search(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length),
                             *regex_);
  } catch (const std::regex_error&) {
    return true;
  }
}

}  // namespace heraldix
