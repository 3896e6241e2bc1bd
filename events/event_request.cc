/*
 * Builds an EventRequest from the CGI environment and, when asked, from the input stream; the
 * body's length is settled before a byte is read, and failures are recorded in bodyState.
 */
#include "events/event_request.h"

#include <cstdlib>

#include "events/event_payload.h"
#include "platform/environment.h"

namespace heraldix {

namespace {

bool IsPlainDecimal(const std::string& text) {
  // Eighteen digits fit an unsigned long long, so strtoull below cannot overflow; a sign or blank
  // is refused here.
  return !text.empty() && text.size() <= 18 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

void ReadBody(std::FILE* in, EventRequest* request) {
  const std::string lengthText = GetEnvironmentText("CONTENT_LENGTH");
  if (!IsPlainDecimal(lengthText) || FindEnvironmentValue("HTTP_TRANSFER_ENCODING")) {
    request->bodyState = BodyState::kNoLength;
    return;
  }
  const unsigned long long length = std::strtoull(lengthText.c_str(), nullptr, 10);
  // Checked before the resize, so an announced length cannot claim more memory than the limit.
  if (length > kMaxPayloadBytes) {
    request->bodyState = BodyState::kTooLarge;
    return;
  }
  request->body.resize(length);
  const std::size_t got = std::fread(request->body.data(), 1, length, in);
  // Drops the unfilled tail when the input ends early.
  request->body.resize(got);
  request->bodyState = got == length ? BodyState::kRead : BodyState::kCut;
}

}  // namespace

bool IsEventsRequest() { return GetEnvironmentText("PATH_INFO") == kEventsPathInfo; }

EventRequest ReadEventRequest(std::FILE* in, bool readBody) {
  EventRequest request;
  request.method = GetEnvironmentText("REQUEST_METHOD");
  request.contentType = GetEnvironmentText("CONTENT_TYPE");
  request.authorization = GetEnvironmentText("HTTP_AUTHORIZATION");
  if (readBody) ReadBody(in, &request);
  return request;
}

}  // namespace heraldix
