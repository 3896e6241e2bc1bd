#ifndef HERALDIX_CGI_TEMPLATE_EXPANSION_H_
#define HERALDIX_CGI_TEMPLATE_EXPANSION_H_

// Expansion of "$" references in a page template. "$name" stands for the value of
// `name`; a run of n "$" looks a name up n times, each value naming the next. The
// name runs up to the next blank, tab or line feed, which is consumed.

#include <cstddef>
#include <string>
#include <string_view>

#include "cgi/variable_table.h"

namespace heraldix {

/// Returns `text` with every reference replaced by its value from `variables`, or,
/// when a level of it names nothing (or an empty name), by the German error text
/// with the reference's line number and the chain of names looked up. Substituted
/// values are not scanned again. A "$" run that reaches the end of `text` is a
/// reference with an empty name. Never changes `variables`.
std::string ExpandReferences(std::string_view text, const VariableTable& variables);

/// Returns, in decimal, the 1-based number of the line of `text` on which the byte
/// at `position` stands: 1 plus the line feeds before it. Position 0 gives "1".
std::string LineNumberOf(std::string_view text, std::size_t position);

}  // namespace heraldix

#endif  // HERALDIX_CGI_TEMPLATE_EXPANSION_H_
