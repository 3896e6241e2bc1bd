#ifndef HERALDIX_PAGE_CRITICAL_PATTERN_H_
#define HERALDIX_PAGE_CRITICAL_PATTERN_H_

// The setting "critical": a regular expression (RE2 syntax, matched without
// regard to case anywhere in a message's first 2 KiB) that marks the messages
// the start page repeats until a person acknowledges them. RE2 matches in
// time linear in the text whatever the expression: no expression an
// administrator writes can make a view slow, and none overflows the stack.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace heraldix {

/// Who a person's Acknowledge of a critical message ends its repeats for
/// (the setting "criticalack"): the whole team, or only that person.
enum class CriticalAckScope { kTeam, kUser };

/// How much of a message's text the pattern looks at.
constexpr std::size_t kCriticalMatchedBytes = 2048;

class CriticalPattern {
 public:
  /// A pattern that marks nothing.
  CriticalPattern() = default;

  /// Compiles `expression`. An empty one marks nothing. Returns false, with
  /// the matcher's reason in `*error` and a pattern that marks nothing, when
  /// it is not an expression the matcher takes (back-references and
  /// look-arounds included: they cannot be matched in linear time).
  bool Compile(const std::string& expression, std::string* error);

  /// Whether the pattern marks anything at all.
  bool active() const { return regex_ != nullptr; }

  /// Whether `text` matches within its first kCriticalMatchedBytes.
  bool Marks(std::string_view text) const;

  /// The expression compiled; "" when the pattern marks nothing.
  const std::string& expression() const { return expression_; }

 private:
  std::shared_ptr<const re2::RE2> regex_;
  std::string expression_;
};

}  // namespace heraldix

#endif  // HERALDIX_PAGE_CRITICAL_PATTERN_H_
