/*
 * Rewrites a text byte by byte into a new string, either with character references for element
 * content or with blanks for a quoted script argument.
 */
#include "page/page_text.h"

#include "store/message_adder.h"

namespace heraldix {

std::string MarkupText(const std::string& text) {
  std::string safe;
  safe.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        safe += "&lt;";
        break;
      case '>':
        safe += "&gt;";
        break;
      case '"':
        safe += "&quot;";
        break;
      case '\'':
        safe += "&#39;";
        break;
      default:
        safe.push_back(c);
    }
  }
  return safe;
}

std::string SpeechText(const std::string& text) {
  std::string safe = CleanMessageText(text);
  // CR and LF are replaced one by one, so "two\r\nthree" gets two blanks.
  for (char& c : safe) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return safe;
}

}  // namespace heraldix
