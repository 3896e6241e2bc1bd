#ifndef HERALDIX_CGI_FORM_REQUEST_H_
#define HERALDIX_CGI_FORM_REQUEST_H_

// Gathering a request's form input: the query string and the body that
// CONTENT_LENGTH announces, joined into one text. The body is read as it arrives,
// so memory follows what the client sends, not what it claims.

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace heraldix {

/// Returns how many body bytes the CONTENT_LENGTH value `text` allows: its leading
/// decimal integer (blanks skipped, optional sign, digits up to the first
/// non-digit; no digits give 0). Returns 0 when that is zero or negative and
/// SIZE_MAX when it is too large to represent.
std::size_t ContentLengthLimit(std::string_view text);

/// Whether the CONTENT_LENGTH value `text` is a length: one or more decimal
/// digits and nothing else (no sign, no blank).
bool IsWellFormedContentLength(std::string_view text);

/// Reads at most `limit` bytes from `in`, stopping earlier at end of input or a read
/// error, and before the first line feed, which stays unread. Returns the bytes
/// read, NULs included; possibly none.
std::string ReadRequestBody(std::FILE* in, std::size_t limit);

/// Returns `query` followed, when there is a body, by "&" (only if the text is not
/// empty by then) and `body`. Each part ends at its first NUL byte.
std::string JoinFormInput(std::string_view query, const std::optional<std::string>& body);

/// The most bytes of form input, query string and body together, that a request
/// may bring: far more than any field the page reads needs.
constexpr std::size_t kMaxFormInputBytes = 8192;

/// Gathers the form input of a request whose QUERY_STRING is `query` and whose
/// CONTENT_LENGTH is `contentLength` (nullopt: not set), at most
/// kMaxFormInputBytes: returns false, without reading anything from `in`, when
/// the query string (up to its first NUL) and the body length that
/// `contentLength` announces add up to more. Otherwise reads the body from `in`
/// when the announced length is positive, stores the joined form input in
/// `*input` and returns true. With `bodyHadNul`, tells there whether the body
/// read held a NUL byte (where the input was cut); with `bodyCut`, whether
/// fewer bytes came than announced (the input ended or a line feed stopped the
/// reading).
bool ReadLimitedFormInput(const std::optional<std::string>& query,
                          const std::optional<std::string>& contentLength, std::FILE* in,
                          std::string* input, bool* bodyHadNul = nullptr, bool* bodyCut = nullptr);

}  // namespace heraldix

#endif  // HERALDIX_CGI_FORM_REQUEST_H_
