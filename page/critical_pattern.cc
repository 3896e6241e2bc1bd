#include "page/critical_pattern.h"

#include <re2/re2.h>

namespace heraldix {

namespace {

// Room for the compiled program: far more than any reasonable expression
// needs, and a bound on what an unreasonable one may take.
constexpr int64_t kProgramMemoryBytes = 8 << 20;

RE2::Options MatchOptions() {
  RE2::Options options;
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  options.set_max_mem(kProgramMemoryBytes);
  return options;
}

}  // namespace

bool CriticalPattern::Compile(const std::string& expression, std::string* error) {
  regex_.reset();
  expression_.clear();
  if (expression.empty()) return true;
  auto regex = std::make_shared<const RE2>(expression, MatchOptions());
  if (!regex->ok()) {
    *error = regex->error();
    return false;
  }
  regex_ = std::move(regex);
  expression_ = expression;
  return true;
}

bool CriticalPattern::Marks(std::string_view text) const {
  if (regex_ == nullptr) return false;
  const re2::StringPiece matched(text.data(), std::min(text.size(), kCriticalMatchedBytes));
  return RE2::PartialMatch(matched, *regex_);
}

}  // namespace heraldix
