#ifndef HERALDIX_PAGE_PAGE_TEXT_H_
#define HERALDIX_PAGE_PAGE_TEXT_H_

// Values from the store or the request, made safe for the two places the
// page writes them. Texts the add has cleaned come out byte for byte; a
// record put in another way (the db5.3 tools, another writer) can neither
// add markup to the page nor break a speech line.

#include <string>

namespace heraldix {

/// `text` for the content of an element: "<", ">", "\"" and "'" become
/// "&lt;", "&gt;", "&quot;" and "&#39;". Every other byte stays, "&" too, so
/// what such a text shows is at worst a character reference, never markup.
std::string MarkupText(const std::string& text);

/// `text` for the quoted argument of a speech line: every character the add
/// blanks (quotation mark, apostrophe, angle brackets, braces, brackets,
/// parentheses, backslash) and every line break (CR, LF) becomes a blank. So
/// the argument cannot end early, form a pause tag, end the script block or
/// run over into another line.
std::string SpeechText(const std::string& text);

}  // namespace heraldix

#endif  // HERALDIX_PAGE_PAGE_TEXT_H_
