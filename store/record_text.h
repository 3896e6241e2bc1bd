#ifndef HERALDIX_STORE_RECORD_TEXT_H_
#define HERALDIX_STORE_RECORD_TEXT_H_

// Reading a key or value of the store as a text: its bytes up to the first
// NUL or the end of the record, whichever comes first, never past its size.

#include <db_cxx.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace heraldix {

/// The bytes of a key or value up to its first NUL or the end of the record.
std::string RecordText(const Dbt& record);

/// Writes `size` bytes of `text` to `out` for a listing: a control character
/// (bytes 0x01 to 0x1f and 0x7f; a C1 control, either a byte 0x80 to 0x9f
/// outside a UTF-8 sequence or U+0080 to U+009F in UTF-8) is shown as "\t",
/// "\n", "\r" or "\x1b" ("\xc2\x9b" for U+009B), so that a stored text can
/// neither start a line of its own nor drive a terminal; every other byte,
/// UTF-8 text and a backslash included, is written as it is.
void WriteVisibly(const char* text, std::size_t size, std::FILE* out);

/// Writes the bytes of a key or value up to its first NUL to `out`, as
/// WriteVisibly does.
void WriteRecordText(const Dbt& record, std::FILE* out);

}  // namespace heraldix

#endif  // HERALDIX_STORE_RECORD_TEXT_H_
