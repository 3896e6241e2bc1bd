#ifndef HERALDIX_EVENTS_EVENT_PAYLOAD_H_
#define HERALDIX_EVENTS_EVENT_PAYLOAD_H_

// The body of a request to the events endpoint, read into the events it
// brings. JSON (strict: one document, UTF-8, at most kMaxPayloadDepth levels
// deep) in one of three forms, tried in this order:
//   - an object with "alerts": Alertmanager's webhook (version 4) or
//     Grafana's alerting webhook, one event per alert;
//   - an object with "text": one event of that text (a Zabbix media type, a
//     script);
//   - an object with "ruleName" or "state": Grafana's legacy alert webhook.
// A form body (application/x-www-form-urlencoded) brings one event, its
// field "text". Any fault refuses the whole body with its reason.

#include <cstddef>
#include <string>
#include <vector>

#include "events/alert_text.h"

namespace heraldix {

/// The largest body read; a longer one is refused unread.
constexpr std::size_t kMaxPayloadBytes = 1024 * 1024;

/// The deepest nesting of arrays and objects accepted.
constexpr int kMaxPayloadDepth = 16;

enum class PayloadType { kJson, kForm, kOther };

/// The body's type by the request's Content-Type (its parameters ignored).
PayloadType PayloadTypeOf(const std::string& contentType);

struct PayloadOptions {
  std::vector<AlertTextPart> alertText = ParseAlertTextParts(kDefaultAlertText);
  bool storeResolved = true;  // resolved alerts become events too
};

struct IncomingEvent {
  std::string text;  // as sent: the store cleans it as it cleans every text
  // Names one delivery of one alert state (group, status, start, fingerprint):
  // a retry sends the same one again. Empty for events without one.
  std::string deliveryKey;
};

/// Reads `body` of `type`. Returns true with the events in `*events` (none
/// when every alert was resolved and resolved alerts are not stored), or
/// false with the reason, one line of printable ASCII, in `*reason`.
bool ReadEventPayload(const std::string& body, PayloadType type, const PayloadOptions& options,
                      std::vector<IncomingEvent>* events, std::string* reason);

}  // namespace heraldix

#endif  // HERALDIX_EVENTS_EVENT_PAYLOAD_H_
