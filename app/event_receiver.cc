// The events endpoint (.../cgi-bin/heraldix/events): monitoring tools post
// their alerts here, and each becomes an event stored as `-addtext` stores
// one. Closed (403) until the setting "eventtoken" holds a secret; a sender
// proves it with "Authorization: Bearer <secret>". The request is judged and
// read whole before the store's lock is taken.
#include <cstdio>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/exit_codes.h"
#include "app/root_run.h"
#include "app/view_deadline.h"
#include "events/bearer_token.h"
#include "events/event_payload.h"
#include "events/event_request.h"
#include "page/error_response.h"
#include "platform/clock.h"
#include "store/change_signal.h"
#include "store/event_batch.h"
#include "store/message_adder.h"

namespace heraldix {

namespace {

// How long a request waits for the lock: within the run's deadline.
constexpr double kEventLockBudgetSeconds = 20;
// Seconds, sent as Retry-After with the 503 of a store whose lock was not taken in time.
constexpr int kRetryAfterBusyStore = 30;

// Writes by size rather than as a C string, so a zero byte in the response would not cut it short.
void Answer(const std::string& response) {
  std::fwrite(response.data(), 1, response.size(), stdout);
  std::fflush(stdout);
}

// For the server's log; never the token.
void Report(const std::string& line) {
  std::fprintf(stderr, "Heraldix events: %s\n", line.c_str());
  std::fflush(stderr);
}

// The refusal of a request before its body is read; empty when it may go on.
std::string RefusalOfSender(const EventRequest& request, const std::string& secret) {
  // The order matters: an unset secret is refused here, so JudgeBearerToken is never asked to
  // compare a token with an empty one.
  if (request.method != "POST") {
    return ErrorResponse("405 Method Not Allowed", "The events endpoint takes POST only.",
                         "Allow: POST\n");
  }
  if (secret.empty()) {
    return ErrorResponse("403 Forbidden",
                         "The events endpoint is closed: the setting \"eventtoken\" is not set.");
  }
  // A missing token gets 401 with the scheme to use, a wrong one 403; only kRight leaves the
  // switch and reaches the empty string that lets the request go on.
  switch (JudgeBearerToken(request.authorization, secret)) {
    case TokenVerdict::kMissing:
      return ErrorResponse("401 Unauthorized",
                           "Send the events token as \"Authorization: Bearer <token>\".",
                           "WWW-Authenticate: Bearer realm=\"Heraldix events\"\n");
    case TokenVerdict::kWrong:
      return ErrorResponse("403 Forbidden", "The events token is not the right one.");
    case TokenVerdict::kRight:
      break;
  }
  return std::string();
}

// Judges how the body arrived before its type, so a cut body of an unsupported type is answered
// 400, not 415. Empty means the body may be parsed.
std::string RefusalOfBody(const EventRequest& request) {
  switch (request.bodyState) {
    case BodyState::kNoLength:
      return ErrorResponse("411 Length Required", "The body must come with its Content-Length.");
    case BodyState::kTooLarge:
      return ErrorResponse("413 Payload Too Large", "The body is longer than " +
                                                        std::to_string(kMaxPayloadBytes) +
                                                        " bytes; nothing was stored.");
    case BodyState::kCut:
      return ErrorResponse("400 Bad Request", "The body ended before its Content-Length.");
    case BodyState::kRead:
      break;
  }
  if (PayloadTypeOf(request.contentType) == PayloadType::kOther) {
    return ErrorResponse("415 Unsupported Media Type",
                         "Send application/json or application/x-www-form-urlencoded.");
  }
  return std::string();
}

// Keeps the order and number of the events; only the text is cleaned, as for -addtext, while the
// delivery key passes through unchanged.
std::vector<BatchEvent> CleanedBatch(const std::vector<IncomingEvent>& events) {
  std::vector<BatchEvent> batch;
  batch.reserve(events.size());
  for (const IncomingEvent& event : events) {
    batch.push_back({CleanMessageText(event.text), event.deliveryKey});
  }
  return batch;
}

// ErrorResponse also builds the success answer, since it takes any status line. With stored 2 and
// repeated 1 the text reads "Stored 2 event(s); 1 already stored before."
std::string StoredAnswer(const BatchOutcome& outcome) {
  return ErrorResponse("200 OK", "Stored " + std::to_string(outcome.stored) + " event(s); " +
                                     std::to_string(outcome.repeated) +
                                     " already stored before.");
}

}  // namespace

int Application::ReceiveEvents() {
  // Set before the first read of the request, so the time a slow sender takes counts against the
  // deadline too.
  EndViewAfter(kViewDeadlineSeconds);
  // With false the body stays unread, so a sender without the right token is refused before any of
  // it is taken in. The second call, with true, replaces the whole request.
  EventRequest request = ReadEventRequest(stdin, false);
  std::string refusal = RefusalOfSender(request, settings_.eventToken);
  if (refusal.empty()) {
    request = ReadEventRequest(stdin, true);
    refusal = RefusalOfBody(request);
  }
  std::vector<IncomingEvent> events;
  std::string reason;
  // The payload is parsed only when nothing was refused before; otherwise the earlier refusal
  // would be overwritten by a 400.
  if (refusal.empty() &&
      !ReadEventPayload(request.body, PayloadTypeOf(request.contentType),
                        PayloadOptions{ParseAlertTextParts(settings_.alertText),
                                       settings_.storeResolvedAlerts},
                        &events, &reason)) {
    refusal = ErrorResponse("400 Bad Request", "Nothing was stored: " + reason + ".");
  }
  // A refusal still ends with kExitDone: the HTTP status tells the sender, and the run did its
  // work by answering.
  if (!refusal.empty()) {
    Answer(refusal);
    return kExitDone;
  }
  Answer(StoreEvents(CleanedBatch(events)));
  return kExitDone;
}

std::string Application::StoreEvents(const std::vector<BatchEvent>& batch) {
  // Without events there is nothing to write, so the lock is not taken.
  if (batch.empty()) return StoredAnswer(BatchOutcome{});
  MayTakeStore(settings_.rootDir, false);
  // Opens the session directly instead of through OpenStore, which would end the run on a lock
  // failure and leave the sender without an HTTP answer.
  if (session_.Open(LockRole::kEvent, kEventLockBudgetSeconds) != LockOutcome::kTaken) {
    Report(session_.lockFailure());
    return ErrorResponse("503 Service Unavailable",
                         "The notification store is busy; nothing was stored. Send again later.",
                         "Retry-After: " + std::to_string(kRetryAfterBusyStore) + "\n");
  }
  // The lock is held here although the store did not open, so the session is closed before
  // answering.
  if (!session_.storeOpen()) {
    session_.Close();
    return ErrorResponse("500 Internal Server Error", "The store did not open; nothing was stored.");
  }
  BatchOutcome outcome;
  // main catches only std::bad_alloc, so a database exception must be turned into an answer here.
  // Its text goes to the log; the sender gets a general sentence.
  try {
    outcome = StoreEventBatch(session_.db(), batch, ReadClock());
  } catch (const DbException& exception) {
    Report(std::string("nothing was stored: ") + exception.what());
    session_.Close();
    return ErrorResponse("500 Internal Server Error", "The store failed; nothing was stored.");
  }
  // Noted while the lock is still held, and only for new events: a batch of three repeats has
  // stored 0 and signals no change.
  if (outcome.stored > 0) ChangeSignal(settings_.rootDir).NoteChange();
  // A failed close does not change the answer to an error, because the events are already stored
  // and a sender told otherwise could send them again.
  const int closed = session_.Close();
  if (closed != 0) {
    Report(std::string("the events were stored, but closing the store failed: ") +
           DbEnv::strerror(closed) + ". The next run finishes writing them back.");
  }
  return StoredAnswer(outcome);
}

}  // namespace heraldix
