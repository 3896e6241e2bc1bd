#ifndef HERALDIX_EVENTS_EVENT_REQUEST_H_
#define HERALDIX_EVENTS_EVENT_REQUEST_H_

// A request to the events endpoint as the web server hands it over, its body
// read whole (at most kMaxPayloadBytes) before the store's lock is taken.

#include <cstdio>
#include <string>

namespace heraldix {

/// The endpoint's path below the program: .../cgi-bin/heraldix/events.
constexpr char kEventsPathInfo[] = "/events";

enum class BodyState {
  kRead,
  kNoLength,  // no CONTENT_LENGTH of plain decimal digits: not read
  kTooLarge,  // longer than kMaxPayloadBytes: not read
  kCut,       // fewer bytes came than CONTENT_LENGTH announced
};

struct EventRequest {
  std::string method;         // REQUEST_METHOD
  std::string contentType;    // CONTENT_TYPE
  std::string authorization;  // HTTP_AUTHORIZATION (Apache: CGIPassAuth On)
  BodyState bodyState = BodyState::kNoLength;
  std::string body;
};

/// Whether this run is a request to the events endpoint (by PATH_INFO).
bool IsEventsRequest();

/// Reads the request's environment; the body from `in` only when `readBody`.
EventRequest ReadEventRequest(std::FILE* in, bool readBody);

}  // namespace heraldix

#endif  // HERALDIX_EVENTS_EVENT_REQUEST_H_
