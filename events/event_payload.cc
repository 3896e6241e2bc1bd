/*
 * Turns a request body into incoming events, each a text with a delivery key that may be empty.
 * The content type selects the JSON or the form reader, and a JSON body is then read by the
 * members it has: "alerts", "text", or those of the legacy webhook. Readers append to the caller's
 * list and refuse by throwing PayloadFault, which ReadEventPayload turns into a reason and an
 * empty list, so a body is taken whole or not at all.
 */
#include "events/event_payload.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "cgi/form_input.h"

namespace heraldix {

namespace {

using Json = nlohmann::json;

// A refusal of the body, with its reason.
class PayloadFault : public std::runtime_error {
 public:
  // ReadEventPayload hands this text out unchanged as its reason.
  explicit PayloadFault(const std::string& reason) : std::runtime_error(reason) {}
};

std::string Lowered(std::string text) {
  // The cast matters: tolower is undefined for negative values other than EOF, and a signed char
  // above 0x7f is negative.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Capitals(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The reason as one line of printable ASCII: the parser's message may quote
// the body's bytes.
std::string Printable(std::string text) {
  for (char& c : text) {
    if (c < 0x20 || c > 0x7e) c = '?';
  }
  return text;
}

// The parser's message without its "[json.exception...] " tag.
std::string ParserReason(const Json::exception& error) {
  const std::string what = error.what();
  const std::string::size_type tagEnd = what.find("] ");
  return Printable(tagEnd == std::string::npos ? what : what.substr(tagEnd + 2));
}

Json ParseStrictly(const std::string& body) {
  // The parser calls this as each object or array opens, before its contents are read. The
  // outermost has depth 0, so a limit of 3 would admit depths 0 to 2 and refuse the fourth level.
  const Json::parser_callback_t guardDepth = [](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxPayloadDepth) {
      throw PayloadFault("the JSON is nested deeper than " + std::to_string(kMaxPayloadDepth) +
                         " levels");
    }
    return true;
  };
  // The depth guard's PayloadFault is not a Json::exception, so it passes this handler with its
  // own message.
  try {
    return Json::parse(body, guardDepth);
  } catch (const Json::exception& error) {
    throw PayloadFault("not valid JSON: " + ParserReason(error));
  }
}

// The pointer refers into `object` and is valid only as long as that is. A member that is present
// but null gives a pointer, not nullptr.
const Json* Member(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

std::string TextMember(const Json& object, const char* name, const std::string& where,
                       bool required) {
  const Json* value = Member(object, name);
  // Null counts as absent. `required` does not rule out an empty string; callers check for that
  // themselves.
  if (value == nullptr || value->is_null()) {
    if (required) throw PayloadFault(where + "." + name + " is missing");
    return std::string();
  }
  if (!value->is_string()) throw PayloadFault(where + "." + name + " is not a string");
  return value->get<std::string>();
}

std::map<std::string, std::string> TextMap(const Json& object, const char* name,
                                           const std::string& where) {
  std::map<std::string, std::string> texts;
  const Json* value = Member(object, name);
  if (value == nullptr || value->is_null()) return texts;
  if (!value->is_object()) throw PayloadFault(where + "." + name + " is not an object");
  for (const auto& item : value->items()) {
    if (!item.value().is_string()) {
      // The key comes from the body, so it is made printable before it enters the reason.
      throw PayloadFault(where + "." + name + "." + Printable(item.key()) + " is not a string");
    }
    texts.emplace(item.key(), item.value().get<std::string>());
  }
  return texts;
}

// A text of an event must be one the command line could give.
std::string EventText(std::string text, const std::string& where) {
  if (text.find('\0') != std::string::npos) throw PayloadFault(where + " holds a NUL character");
  if (text.empty()) throw PayloadFault(where + " is empty");
  return text;
}

// The key joins its four fields with line feeds, as in "g\nfiring\nT1\nf1", so the firing and the
// resolved notice of one alert differ. With neither start time nor fingerprint, alerts of one
// group and status would share a key, so it is left empty. The status must already be in lower
// case.
std::string DeliveryKey(const std::string& groupKey, const Alert& alert, const Json& sent,
                        const std::string& where) {
  const std::string startsAt = TextMember(sent, "startsAt", where, false);
  const std::string fingerprint = TextMember(sent, "fingerprint", where, false);
  if (startsAt.empty() && fingerprint.empty()) return std::string();
  return groupKey + '\n' + alert.status + '\n' + startsAt + '\n' + fingerprint;
}

void ReadAlerts(const Json& payload, const PayloadOptions& options,
                std::vector<IncomingEvent>* events) {
  // Indexing a const Json requires the member to exist; ReadJson has checked that.
  const Json& alerts = payload["alerts"];
  if (!alerts.is_array()) throw PayloadFault("alerts is not an array");
  const std::string groupKey = TextMember(payload, "groupKey", "the payload", false);
  const std::string groupStatus = TextMember(payload, "status", "the payload", false);
  for (std::size_t i = 0; i < alerts.size(); ++i) {
    const std::string where = "alerts[" + std::to_string(i) + "]";
    const Json& sent = alerts[i];
    if (!sent.is_object()) throw PayloadFault(where + " is not an object");
    Alert alert;
    // An alert needs its own status only when the group has none. One without it in a group marked
    // "Firing" becomes "firing".
    alert.status = Lowered(TextMember(sent, "status", where, groupStatus.empty()));
    if (alert.status.empty()) alert.status = Lowered(groupStatus);
    if (alert.status != "firing" && alert.status != "resolved") {
      throw PayloadFault(where + ".status is neither \"firing\" nor \"resolved\"");
    }
    alert.labels = TextMap(sent, "labels", where);
    alert.annotations = TextMap(sent, "annotations", where);
    const std::string key = DeliveryKey(groupKey, alert, sent, where);
    // The skip comes after the members are read, so a malformed resolved alert refuses the body
    // even when resolved alerts are not kept.
    if (alert.status == "resolved" && !options.storeResolved) continue;
    std::string text = AlertText(alert, options.alertText);
    // The alert may lack every part the setting names. The default includes the status, which is
    // not empty here, so it gives at least "FIRING" or "RESOLVED".
    if (text.empty()) text = AlertText(alert, ParseAlertTextParts(kDefaultAlertText));
    events->push_back({EventText(text, where + "'s text"), key});
  }
}

// Grafana's legacy webhook: "ALERTING: <rule>: <message>"; "ok" is resolved.
void ReadLegacyGrafana(const Json& payload, const PayloadOptions& options,
                       std::vector<IncomingEvent>* events) {
  // A body that reached this reader through "ruleName" alone is refused here for lack of a state.
  const std::string state = Lowered(TextMember(payload, "state", "the payload", true));
  if (state == "ok" && !options.storeResolved) return;
  std::string rule = TextMember(payload, "ruleName", "the payload", false);
  if (rule.empty()) rule = TextMember(payload, "title", "the payload", false);
  const std::string message = TextMember(payload, "message", "the payload", false);
  std::string text = state == "ok" ? "RESOLVED" : Capitals(state);
  if (!rule.empty()) text += ": " + rule;
  if (!message.empty()) text += ": " + message;
  // This format gets no delivery key, like the plain "text" bodies.
  events->push_back({EventText(text, "the alert's text"), std::string()});
}

void ReadJson(const std::string& body, const PayloadOptions& options,
              std::vector<IncomingEvent>* events) {
  const Json payload = ParseStrictly(body);
  if (!payload.is_object()) throw PayloadFault("the JSON is not an object");
  // "alerts" is tested first, so a body that also has "text" or "state" is read alert by alert. A
  // null "alerts" lands here too and is refused as not an array.
  if (Member(payload, "alerts") != nullptr) return ReadAlerts(payload, options, events);
  if (Member(payload, "text") != nullptr) {
    const std::string text = TextMember(payload, "text", "the payload", true);
    return events->push_back({EventText(text, "the text"), std::string()});
  }
  if (Member(payload, "ruleName") != nullptr || Member(payload, "state") != nullptr) {
    return ReadLegacyGrafana(payload, options, events);
  }
  throw PayloadFault("the JSON has none of \"alerts\", \"text\" and \"state\"");
}

void ReadForm(const std::string& body, std::vector<IncomingEvent>* events) {
  const SentField field = InspectFormField(body, "text");
  // The count tells an absent field from one with an empty value, which EventText refuses with its
  // own reason.
  if (field.count == 0) throw PayloadFault("the form has no field \"text\"");
  if (field.badEscape) throw PayloadFault("the field \"text\" holds a broken %-escape");
  events->push_back({EventText(field.value, "the field \"text\""), std::string()});
}

}  // namespace

PayloadType PayloadTypeOf(const std::string& contentType) {
  // "Application/JSON ; charset=utf-8" becomes "application/json": parameters go first, then the
  // blank left before the semicolon. An empty header gives kOther.
  std::string type = Lowered(contentType.substr(0, contentType.find(';')));
  type.erase(type.find_last_not_of(" \t") + 1);
  if (type == "application/json") return PayloadType::kJson;
  if (type == "application/x-www-form-urlencoded") return PayloadType::kForm;
  return PayloadType::kOther;
}

bool ReadEventPayload(const std::string& body, PayloadType type, const PayloadOptions& options,
                      std::vector<IncomingEvent>* events, std::string* reason) {
  // True may come with an empty list, as when all alerts are resolved and those are not kept.
  events->clear();
  try {
    switch (type) {
      case PayloadType::kJson:
        ReadJson(body, options, events);
        return true;
      case PayloadType::kForm:
        ReadForm(body, events);
        return true;
      case PayloadType::kOther:
        break;
    }
    throw PayloadFault("the body is neither application/json nor application/x-www-form-urlencoded");
  } catch (const PayloadFault& fault) {
    // Alerts ahead of the faulty one are already in the list: with alerts[1] malformed, the event
    // of alerts[0] would otherwise remain.
    events->clear();
    *reason = fault.what();
    return false;
  }
}

}  // namespace heraldix
