#include "page/page_request.h"

#include <poll.h>

#include "cgi/form_request.h"
#include "platform/environment.h"

namespace heraldix {

namespace {

// How long a request without CONTENT_LENGTH may take to show whether a body
// follows. A server closes the body it passes, so a request without one ends
// at once; this bounds only a server that keeps it open and silent.
constexpr int kBodyLookMilliseconds = 1000;

// Whether a body arrives on `in` although no CONTENT_LENGTH announced one.
bool BodyWithoutLengthWaits(std::FILE* in) {
  pollfd waiting{fileno(in), POLLIN, 0};
  if (poll(&waiting, 1, kBodyLookMilliseconds) != 1 || (waiting.revents & POLLIN) == 0) {
    return false;
  }
  const int c = std::getc(in);
  if (c == EOF) return false;
  std::ungetc(c, in);
  return true;
}

}  // namespace

PageRequest ReadPageRequest(std::FILE* in) {
  PageRequest request;
  request.method = GetEnvironmentText("REQUEST_METHOD");
  request.authUser = GetEnvironmentText("AUTH_USER");
  const auto contentLength = FindEnvironmentValue("CONTENT_LENGTH");
  request.bodyWithoutLength = FindEnvironmentValue("HTTP_TRANSFER_ENCODING").has_value() ||
                              (!contentLength && BodyWithoutLengthWaits(in));
  request.inputTooLarge =
      !ReadLimitedFormInput(FindEnvironmentValue("QUERY_STRING"), contentLength, in,
                            &request.formInput, &request.bodyHadNul, &request.bodyCut);
  return request;
}

}  // namespace heraldix
