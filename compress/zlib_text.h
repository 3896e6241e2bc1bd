#ifndef HERALDIX_COMPRESS_ZLIB_TEXT_H_
#define HERALDIX_COMPRESS_ZLIB_TEXT_H_

// In-memory zlib streams (RFC 1950). Any zlib failure ends the process with
// exit code 1 after its message; these functions return only on success.

#include <cstddef>
#include <string>

/// The most bytes `InflateText` gives back.
constexpr std::size_t kInflateLimit = 40000;

/// Compresses `length` bytes of `text` at level 9 and returns the zlib stream.
std::string DeflateText(const char* text, std::size_t length);

/// Inflates `streamLength` bytes of `stream` and returns the text up to its
/// first zero byte, at most kInflateLimit bytes. A stream cut short gives what
/// was inflated so far. A null `stream` ends the process ("out of memory").
std::string InflateText(const unsigned char* stream, std::size_t streamLength);

/// Compares the run-time zlib version with the one built against: a different
/// first character ends the process (exit code 1), any other difference warns.
void CheckZlibVersion();

#endif  // HERALDIX_COMPRESS_ZLIB_TEXT_H_
