#include "cgi/form_input.h"

#include <utility>

namespace heraldix {

const char kFieldAlphabet[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_-+.@%=&";

namespace {

// Returns the value of hexadecimal digit `c`, or -1 when it is none. Written out
// rather than isxdigit so that no locale can widen the set.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether byte `c` may stay in a stored name or value (kFieldAlphabet).
bool IsFieldCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_-+.@%=&").find(c) != std::string_view::npos;
}

// Cleans one finished segment and stores it.
void StoreSegment(std::string* name, std::string* value, VariableTable* variables) {
  *value = SanitizeField(std::move(*value));
  *name = SanitizeField(std::move(*name));
  variables->Set(*name, *value);
}

}  // namespace

bool DecodeHexPair(const char* position, char* value) {
  int high = HexDigitValue(position[1]);
  int low = HexDigitValue(position[2]);
  if (high < 0 || low < 0) return false;
  *value = static_cast<char>(high * 16 + low);
  return true;
}

std::string SanitizeField(std::string text) {
  std::string::size_type end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  for (char& c : text) {
    if (!IsFieldCharacter(c)) c = '_';
  }
  return text;
}

namespace {

// Splits `input` into segments at "&" and each into name and value at its first
// "=", decodes "+" and "%" escapes, and calls visit(name, value, badEscape)
// with each segment's halves as decoded, before any cleaning; `badEscape`
// tells whether the value held a "%" without two hexadecimal digits.
template <typename Visit>
void ForEachDecodedSegment(std::string_view input, Visit visit) {
  std::string name;
  std::string value;
  std::string* half = &name;
  bool badEscape = false;
  std::string_view::size_type i = 0;
  while (true) {
    if (i == input.size() || input[i] == '&') {
      visit(&name, &value, badEscape);
      if (i == input.size()) return;
      name.clear();
      value.clear();
      half = &name;
      badEscape = false;
      ++i;
      continue;
    }
    char c = input[i];
    char decoded;
    if (c == '=') {
      half = &value;
      ++i;
    } else if (c == '%' && input.size() - i > 2 && DecodeHexPair(input.data() + i, &decoded)) {
      half->push_back(decoded);
      i += 3;
    } else if (c == '%' || c == '+') {
      // A "%" without two hexadecimal digits counts as a blank; what follows it is
      // scanned with its own meaning.
      if (c == '%' && half == &value) badEscape = true;
      half->push_back(' ');
      ++i;
    } else {
      half->push_back(c);
      ++i;
    }
  }
}

}  // namespace

void ParseFormInput(std::string_view input, VariableTable* variables) {
  ForEachDecodedSegment(input, [variables](std::string* name, std::string* value, bool) {
    StoreSegment(name, value, variables);
  });
}

std::string DecodedFormValue(std::string_view input, const std::string& name) {
  std::string found;
  ForEachDecodedSegment(input, [&](std::string* segmentName, std::string* value, bool) {
    if (SanitizeField(*segmentName) == name) found = *value;
  });
  return found;
}

SentField InspectFormField(std::string_view input, const std::string& name) {
  SentField field;
  ForEachDecodedSegment(input, [&](std::string* segmentName, std::string* value, bool badEscape) {
    if (SanitizeField(*segmentName) != name) return;
    ++field.count;
    field.badEscape = field.badEscape || badEscape;
    field.value = *value;
  });
  return field;
}

}  // namespace heraldix
