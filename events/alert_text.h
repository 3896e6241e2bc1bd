#ifndef HERALDIX_EVENTS_ALERT_TEXT_H_
#define HERALDIX_EVENTS_ALERT_TEXT_H_

// The text of an event made from one alert (Alertmanager's, or Grafana's in
// the same form): its status and the labels and annotations the setting
// "alerttext" names, in its order.
//
// The setting is a list of parts separated by commas. A part is a name,
// optionally led by words: "status" is the alert's status in capitals
// (FIRING, RESOLVED); "labels.X" and "annotations.X" are that label or
// annotation; a plain X is the label X, else the annotation X. The first
// part found starts the text; each later one follows ": ", or its leading
// words between blanks. Parts the alert lacks are left out with their lead.
// The default, kDefaultAlertText, gives "FIRING: HighLatency on api-01: p99
// above 2 s".

#include <map>
#include <string>
#include <vector>

namespace heraldix {

constexpr char kDefaultAlertText[] = "status, alertname, on instance, summary";

/// One alert as the webhook sends it.
struct Alert {
  std::string status;  // "firing" or "resolved"
  std::map<std::string, std::string> labels;
  std::map<std::string, std::string> annotations;
};

struct AlertTextPart {
  std::string lead;  // the words before the value; empty: ": "
  std::string name;
};

/// The parts of the setting's `text`; an empty text or one without a name
/// gives the default's parts.
std::vector<AlertTextPart> ParseAlertTextParts(const std::string& text);

/// The event text of `alert` made of `parts`; empty when no part is found.
std::string AlertText(const Alert& alert, const std::vector<AlertTextPart>& parts);

}  // namespace heraldix

#endif  // HERALDIX_EVENTS_ALERT_TEXT_H_
