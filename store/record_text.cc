#include "store/record_text.h"

#include <cstring>

namespace heraldix {

namespace {

bool IsC0Control(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool IsC1Control(unsigned char c) { return c >= 0x80 && c <= 0x9f; }

bool IsContinuation(unsigned char c) { return (c & 0xc0) == 0x80; }

// The length of the well-formed UTF-8 sequence at `text` (2 to 4 bytes), or
// 0 when none begins there.
std::size_t Utf8SequenceLength(const unsigned char* text, std::size_t left) {
  const unsigned char lead = text[0];
  std::size_t length = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) secondLow = 0xa0;   // no overlong form
    if (lead == 0xed) secondHigh = 0x9f;  // no surrogate
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) secondLow = 0x90;
    if (lead == 0xf4) secondHigh = 0x8f;  // nothing past U+10FFFF
  }
  if (length == 0 || left < length || text[1] < secondLow || text[1] > secondHigh) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(text[i])) return 0;
  }
  return length;
}

// How many bytes at `text` form a control character a terminal would obey
// (C0, DEL, a C1 control as a raw byte or as U+0080 to U+009F in UTF-8), or
// 0; `*plain` is set to the length of the text to pass through otherwise.
std::size_t ControlLength(const unsigned char* text, std::size_t left, std::size_t* plain) {
  *plain = 1;
  if (IsC0Control(text[0])) return 1;
  const std::size_t sequence = Utf8SequenceLength(text, left);
  if (sequence == 2 && text[0] == 0xc2 && IsC1Control(text[1])) return 2;
  if (sequence > 0) {
    *plain = sequence;
    return 0;
  }
  return IsC1Control(text[0]) ? 1 : 0;
}

void WriteEscape(unsigned char c, std::FILE* out) {
  switch (c) {
    case '\t':
      std::fputs("\\t", out);
      return;
    case '\n':
      std::fputs("\\n", out);
      return;
    case '\r':
      std::fputs("\\r", out);
      return;
    default:
      std::fprintf(out, "\\x%02x", c);
  }
}

}  // namespace

std::string RecordText(const Dbt& record) {
  const char* data = static_cast<const char*>(record.get_data());
  if (data == nullptr) return std::string();
  return std::string(data, strnlen(data, record.get_size()));
}

void WriteVisibly(const char* text, std::size_t size, std::FILE* out) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t runStart = 0;
  std::size_t i = 0;
  while (i < size) {
    std::size_t plain = 1;
    const std::size_t control = ControlLength(bytes + i, size - i, &plain);
    if (control == 0) {
      i += plain;
      continue;
    }
    std::fwrite(text + runStart, 1, i - runStart, out);
    for (std::size_t j = 0; j < control; ++j) WriteEscape(bytes[i + j], out);
    i += control;
    runStart = i;
  }
  std::fwrite(text + runStart, 1, size - runStart, out);
}

void WriteRecordText(const Dbt& record, std::FILE* out) {
  const char* data = static_cast<const char*>(record.get_data());
  if (data != nullptr) WriteVisibly(data, strnlen(data, record.get_size()), out);
}

}  // namespace heraldix
