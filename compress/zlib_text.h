#ifndef HERALDIX_COMPRESS_ZLIB_TEXT_H_
#define HERALDIX_COMPRESS_ZLIB_TEXT_H_

// In-memory zlib streams (RFC 1950). A failure is reported up with the
// message the run ends with (exit code 1, in app/).

#include <cstddef>
#include <string>

namespace heraldix {

/// The most bytes `InflateText` gives back.
constexpr std::size_t kInflateLimit = 40000;

/// A zlib failure as the run reports it before it ends.
struct ZlibFailure {
  std::string message;    // "<step> error: <result>\n" or "out of memory\n"
  bool toStandardOutput;  // "out of memory" goes to standard output
};

/// Compresses `length` bytes of `text` at level 9 into `*stream`. Returns
/// false, with the failure in `*failure`, when zlib or the memory fails.
bool DeflateText(const char* text, std::size_t length, std::string* stream, ZlibFailure* failure);

/// Inflates `streamLength` bytes of `stream` into `*text`, up to its first
/// zero byte and at most kInflateLimit bytes. A stream cut short gives what
/// was inflated so far. Returns false, with the failure in `*failure`, on a
/// zlib error, and for a null `stream` ("out of memory").
bool InflateText(const unsigned char* stream, std::size_t streamLength, std::string* text,
                 ZlibFailure* failure);

/// Compares the run-time zlib version with the one built against: a different
/// first character is a failure, any other difference a warning on standard
/// error.
bool CheckZlibVersion(ZlibFailure* failure);

}  // namespace heraldix

#endif  // HERALDIX_COMPRESS_ZLIB_TEXT_H_
