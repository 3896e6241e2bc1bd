#include "store/record_text.h"

#include <cstring>

namespace heraldix {

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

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
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!IsControl(c)) continue;
    std::fwrite(text + runStart, 1, i - runStart, out);
    WriteEscape(c, out);
    runStart = i + 1;
  }
  std::fwrite(text + runStart, 1, size - runStart, out);
}

void WriteRecordText(const Dbt& record, std::FILE* out) {
  const char* data = static_cast<const char*>(record.get_data());
  if (data != nullptr) WriteVisibly(data, strnlen(data, record.get_size()), out);
}

}  // namespace heraldix
