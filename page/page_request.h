#ifndef HERALDIX_PAGE_PAGE_REQUEST_H_
#define HERALDIX_PAGE_PAGE_REQUEST_H_

// A page request as the web server hands it over, read whole before the
// store's lock is taken, so that a slow or huge request never holds the lock.

#include <cstdio>
#include <string>

namespace heraldix {

struct PageRequest {
  std::string method;    // REQUEST_METHOD; empty when the server set none
  std::string authUser;  // AUTH_USER; empty for an anonymous request
  bool inputTooLarge = false;  // more form input than kMaxFormInputBytes: none read
  std::string formInput;       // the query string and the body, joined
  bool bodyHadNul = false;     // the body held a NUL byte: formInput ends there
  bool bodyCut = false;        // fewer body bytes came than CONTENT_LENGTH announced
  /// The body was sent without a usable length (chunked, bytes without
  /// CONTENT_LENGTH, or a CONTENT_LENGTH that is not plain decimal digits):
  /// it is not read, and its fields are unknown.
  bool bodyWithoutLength = false;
};

/// Reads the request's environment and, unless it announces more form input
/// than kMaxFormInputBytes, its body from `in`.
PageRequest ReadPageRequest(std::FILE* in);

}  // namespace heraldix

#endif  // HERALDIX_PAGE_PAGE_REQUEST_H_
