#ifndef HERALDIX_PAGE_CRITICAL_PATTERN_H_
#define HERALDIX_PAGE_CRITICAL_PATTERN_H_

// The setting "critical": a regular expression (ECMAScript syntax, matched
// without regard to case anywhere in a message's text) that marks the
// messages the start page repeats until a person acknowledges them.

#include <memory>
#include <regex>
#include <string>

namespace heraldix {

class CriticalPattern {
 public:
  /// A pattern that marks nothing.
  CriticalPattern() = default;

  /// Compiles `expression`. An empty one marks nothing. Returns false, with
  /// the library's reason in `*error` and a pattern that marks nothing, when
  /// it is not a valid expression.
  bool Compile(const std::string& expression, std::string* error);

  /// Whether the pattern marks anything at all.
  bool active() const { return regex_ != nullptr; }

  /// Whether `text` matches within its first 2 KiB. A text the matcher gives
  /// up on (too complex) counts as critical: an alarm too many is better than
  /// one missed.
  bool Marks(const std::string& text) const;

 private:
  std::shared_ptr<const std::regex> regex_;
};

}  // namespace heraldix

#endif  // HERALDIX_PAGE_CRITICAL_PATTERN_H_
