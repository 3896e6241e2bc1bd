#ifndef HERALDIX_PAGE_ERROR_RESPONSE_H_
#define HERALDIX_PAGE_ERROR_RESPONSE_H_

#include <string>

namespace heraldix {

/// A CGI response that refuses a request: "Status: `status`", the header lines
/// `extraHeaders` (each ending in a line feed), a plain-text content type, an
/// empty line, then `text` and a line feed.
std::string ErrorResponse(const std::string& status, const std::string& text,
                          const std::string& extraHeaders = "");

}  // namespace heraldix

#endif  // HERALDIX_PAGE_ERROR_RESPONSE_H_
