#ifndef HERALDIX_CGI_FORM_INPUT_H_
#define HERALDIX_CGI_FORM_INPUT_H_

// Decoding and cleaning of form input: "name=value" segments joined by "&", with
// "+" and "%" escapes, stored cleaned into a VariableTable.

#include <string>
#include <string_view>

#include "cgi/variable_table.h"

namespace heraldix {

/// The 70 characters a stored form name or value may hold.
extern const char kFieldAlphabet[];

/// Decodes the two hexadecimal digits (either case) after the "%" at `position`.
/// Returns true and writes the byte to `*value` on success; returns false and
/// leaves `*value` alone when either is not a hexadecimal digit.
/// REQUIRES: position[1] and position[2] are readable.
bool DecodeHexPair(const char* position, char* value);

/// Returns `text` cut at its first NUL byte, with every byte outside
/// kFieldAlphabet replaced by "_".
std::string SanitizeField(std::string text);

/// Splits `input` into segments at "&" and each segment into name and value at its
/// first "=" (later ones are dropped), decodes "+" and "%" escapes, cleans both
/// halves and stores them with Set, so the last of repeated names wins. Every
/// segment is stored, an empty one as an entry with empty name and value. A NUL,
/// literal or decoded, ends its half. Reads nothing outside `input`.
void ParseFormInput(std::string_view input, VariableTable* variables);

/// The value of the segment of `input` whose name, stored as ParseFormInput
/// stores it, is `name` (the last such segment, as there), decoded but neither
/// cleaned nor cut at a NUL; empty when there is none. For fields whose value
/// must be judged as sent.
std::string DecodedFormValue(std::string_view input, const std::string& name);

/// How a field was sent: how many segments carry it, whether any of their
/// values held a "%" without two hexadecimal digits, and the last value as
/// DecodedFormValue gives it.
struct SentField {
  int count = 0;
  bool badEscape = false;
  std::string value;
};

/// Looks at every segment of `input` named `name` (as ParseFormInput names it).
SentField InspectFormField(std::string_view input, const std::string& name);

}  // namespace heraldix

#endif  // HERALDIX_CGI_FORM_INPUT_H_
