#include "page/page_request.h"

#include <poll.h>

#include <optional>
#include <string>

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
  // An empty CONTENT_LENGTH is none, as CGI has it. A length that is not
  // plain decimal digits (-1, 3x, " 3") is no length either: the body is
  // left unread and the request refused.
  const std::string lengthText = GetEnvironmentText("CONTENT_LENGTH");
  const bool lengthMalformed = !lengthText.empty() && !IsWellFormedContentLength(lengthText);
  const std::optional<std::string> contentLength =
      IsWellFormedContentLength(lengthText) ? std::optional<std::string>(lengthText) : std::nullopt;
  request.bodyWithoutLength = lengthMalformed ||
                              FindEnvironmentValue("HTTP_TRANSFER_ENCODING").has_value() ||
                              (!contentLength && BodyWithoutLengthWaits(in));
  request.inputTooLarge =
      !ReadLimitedFormInput(FindEnvironmentValue("QUERY_STRING"), contentLength, in,
                            &request.formInput, &request.bodyHadNul, &request.bodyCut);
  return request;
}

}  // namespace heraldix
