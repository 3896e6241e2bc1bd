#ifndef HERALDIX_STORE_RECORD_TEXT_H_
#define HERALDIX_STORE_RECORD_TEXT_H_

// Reading a key or value of the store as a text: its bytes up to the first
// NUL or the end of the record, whichever comes first, never past its size.

#include <db_cxx.h>

#include <cstdio>
#include <string>

namespace heraldix {

/// The bytes of a key or value up to its first NUL or the end of the record.
std::string RecordText(const Dbt& record);

/// Writes the bytes of a key or value up to its first NUL to `out`.
void WriteRecordText(const Dbt& record, std::FILE* out);

}  // namespace heraldix

#endif  // HERALDIX_STORE_RECORD_TEXT_H_
