/*
 * Feeds literal bodies to ReadEventPayload and checks the event texts, delivery keys and refusal
 * reasons that come back. The sample bodies at the top are sent as they are, cut short, or with a
 * few characters replaced. Calls go through one helper, ReadBody, which flattens the result into a
 * Read so that a test can compare plain lists of strings. Two tables carry the bulk: accepted
 * bodies with their exact texts, and refused bodies with a fragment of the reason. PayloadTypeOf
 * is tested apart, since the reader takes the type as an argument.
 */
#include "events/event_payload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace heraldix {

namespace {

// Two alerts in unlike states, so one body covers firing, resolved and the storeResolved filter.
// The second has no summary, and its text ends after the instance: "RESOLVED: HighLatency on
// api-02". The key test searches this body for exact fragments and replaces a fixed number of
// characters, so a change to its spacing or field order must be carried over there.
const char kAlertmanager[] = R"({
  "version": "4", "groupKey": "{}:{alertname=\"HighLatency\"}", "truncatedAlerts": 0,
  "status": "firing", "receiver": "heraldix",
  "groupLabels": {"alertname": "HighLatency"}, "commonLabels": {}, "commonAnnotations": {},
  "externalURL": "http://am:9093",
  "alerts": [
    {"status": "firing", "labels": {"alertname": "HighLatency", "instance": "api-01"},
     "annotations": {"summary": "p99 above 2 s"}, "startsAt": "2026-12-17T10:00:00Z",
     "endsAt": "0001-01-01T00:00:00Z", "generatorURL": "", "fingerprint": "a1"},
    {"status": "resolved", "labels": {"alertname": "HighLatency", "instance": "api-02"},
     "annotations": {}, "startsAt": "2026-12-17T09:00:00Z",
     "endsAt": "2026-12-17T10:00:00Z", "fingerprint": "b2"}
  ]})";

// Grafana's alerting webhook: Alertmanager's form, version "1", more fields.
const char kGrafana[] = R"({
  "receiver": "heraldix", "status": "firing", "orgId": 1, "version": "1",
  "groupKey": "{}/{}:{alertname=\"CPU\"}", "title": "[FIRING:1] CPU", "state": "alerting",
  "message": "...", "truncatedAlerts": 0,
  "alerts": [{"status": "firing", "labels": {"alertname": "CPU", "instance": "web-3"},
              "annotations": {"summary": "load 12"}, "startsAt": "2026-12-17T10:00:00Z",
              "endsAt": "0001-01-01T00:00:00Z", "fingerprint": "c3", "values": {"B": 12.5},
              "valueString": "[ var='B' value=12.5 ]", "silenceURL": "", "dashboardURL": ""}]})";

// With neither "alerts" nor "text" this falls to the third form. State, ruleName and message make
// up its text, "ALERTING: Disk: root at 95%"; evalMatches adds nothing to it.
const char kLegacyGrafana[] =
    R"({"title": "[Alerting] Disk", "ruleId": 1, "ruleName": "Disk", "state": "alerting",
        "message": "root at 95%", "evalMatches": [{"value": 95, "metric": "root", "tags": {}}]})";

// What one call gave back: texts[i] and keys[i] belong to the same event.
struct Read {
  bool accepted;
  std::vector<std::string> texts;
  std::vector<std::string> keys;
  std::string reason;
};

Read ReadBody(const std::string& body, PayloadType type = PayloadType::kJson,
              PayloadOptions options = {}) {
  std::vector<IncomingEvent> events;
  Read read;
  read.accepted = ReadEventPayload(body, type, options, &events, &read.reason);
  // Events are copied whatever the result, so a refusal that left some behind would show up in
  // texts.
  for (const IncomingEvent& event : events) {
    read.texts.push_back(event.text);
    read.keys.push_back(event.deliveryKey);
  }
  return read;
}

using Texts = std::vector<std::string>;

TEST(ReadEventPayload, ReadsEachKnownForm) {
  static const struct {
    const char* name;
    std::string body;
    PayloadType type;
    Texts texts;
  } cases[] = {
      {"alertmanager", kAlertmanager, PayloadType::kJson,
       {"FIRING: HighLatency on api-01: p99 above 2 s", "RESOLVED: HighLatency on api-02"}},
      {"grafana", kGrafana, PayloadType::kJson, {"FIRING: CPU on web-3: load 12"}},
      {"grafana legacy", kLegacyGrafana, PayloadType::kJson, {"ALERTING: Disk: root at 95%"}},
      {"grafana legacy ok", R"({"state": "ok", "ruleName": "Disk"})", PayloadType::kJson,
       {"RESOLVED: Disk"}},
      {"plain", R"({"text": "Backup failed on db-2", "severity": 3})", PayloadType::kJson,
       {"Backup failed on db-2"}},
      {"plain unicode escape", R"({"text": "caf\u00e9 \"x\""})", PayloadType::kJson,
       {"caf\xC3\xA9 \"x\""}},
      {"form", "subject=x&text=Link+down+%28sw-4%29", PayloadType::kForm, {"Link down (sw-4)"}},
      {"no alerts", R"({"alerts": []})", PayloadType::kJson, {}},
      {"status from the group", R"({"status": "firing", "alerts": [{"labels": {"alertname": "A"}}]})",
       PayloadType::kJson, {"FIRING: A"}},
  };
  // Texts are compared whole and in order, so an extra, missing or swapped event fails too. An
  // empty alerts array is accepted and brings no events. An alert without a status takes the
  // group's: "firing" around a bare alertname A gives "FIRING: A". In the form body, + becomes a
  // blank and %28 and %29 become parentheses.
  for (const auto& c : cases) {
    const Read read = ReadBody(c.body, c.type);
    EXPECT_TRUE(read.accepted) << c.name << ": " << read.reason;
    EXPECT_EQ(read.texts, c.texts) << c.name;
  }
}

TEST(ReadEventPayload, LeavesResolvedAlertsOutWhenToldTo) {
  PayloadOptions options;
  options.storeResolved = false;
  EXPECT_EQ(ReadBody(kAlertmanager, PayloadType::kJson, options).texts,
            Texts{"FIRING: HighLatency on api-01: p99 above 2 s"});
  // The legacy state "ok" counts as resolved: the default options turn this same body into
  // "RESOLVED: Disk", these into nothing.
  EXPECT_EQ(ReadBody(R"({"state": "ok", "ruleName": "Disk"})", PayloadType::kJson, options).texts,
            Texts{});
}

TEST(ReadEventPayload, UsesTheConfiguredParts) {
  PayloadOptions options;
  options.alertText = ParseAlertTextParts("instance, alertname");
  // The parts come out in the configured order, joined by a colon and a blank, with no status word
  // before them.
  EXPECT_EQ(ReadBody(kGrafana, PayloadType::kJson, options).texts, Texts{"web-3: CPU"});
  options.alertText = ParseAlertTextParts("nosuchlabel");
  EXPECT_EQ(ReadBody(kGrafana, PayloadType::kJson, options).texts,
            Texts{"FIRING: CPU on web-3: load 12"})
      << "an alert the parts say nothing of gets the default's text";
}

// A retry repeats the key; the other state of the same alert, another alert
// or another group does not.
TEST(ReadEventPayload, KeysEachAlertStateByGroupStatusStartAndFingerprint) {
  const Read first = ReadBody(kAlertmanager);
  // keys[0] and keys[1] are read below, so a wrong count has to end the test here.
  ASSERT_EQ(first.keys.size(), 2u);
  EXPECT_EQ(first.keys, ReadBody(kAlertmanager).keys);
  // These two alerts differ in status, start and fingerprint at once; the edits below change one
  // thing at a time.
  EXPECT_NE(first.keys[0], first.keys[1]);
  std::string resolvedBody = kAlertmanager;
  // Including "labels" in the search skips the group's own status, which "receiver" follows. The
  // 18 characters replaced are the quoted name (8), the colon and blank (2) and the quoted value
  // (8). Group, start and fingerprint stay as they were, so only the status can change the key.
  resolvedBody.replace(resolvedBody.find("\"status\": \"firing\", \"labels\""), 18,
                       "\"status\": \"resolved\"");
  const Read resolved = ReadBody(resolvedBody);
  ASSERT_TRUE(resolved.accepted) << resolved.reason;
  EXPECT_NE(resolved.keys[0], first.keys[0]);
  std::string otherGroup = kAlertmanager;
  // The first "{}:" in the body opens the groupKey value; the empty commonLabels object is
  // followed by a comma and does not match.
  otherGroup.replace(otherGroup.find("{}:"), 3, "{}/x:");
  EXPECT_NE(ReadBody(otherGroup).keys[0], first.keys[0]);
  EXPECT_EQ(ReadBody(R"({"text": "t"})").keys, std::vector<std::string>{""});
}

TEST(ReadEventPayload, RefusesWholeBodiesWithTheirReason) {
  // Placed inside an object, these 16 arrays reach level 17, one past kMaxPayloadDepth. The 15 of
  // deepEnough are sent bare, so they pass the depth check and are refused for their form instead.
  const std::string deep = std::string(kMaxPayloadDepth, '[') + std::string(kMaxPayloadDepth, ']');
  const std::string deepEnough =
      std::string(kMaxPayloadDepth - 1, '[') + std::string(kMaxPayloadDepth - 1, ']');
  static const struct {
    const char* name;
    std::string body;
    PayloadType type;
    const char* reason;
  } cases[] = {
      {"empty", "", PayloadType::kJson, "not valid JSON"},
      {"truncated", std::string(kAlertmanager).substr(0, 200), PayloadType::kJson, "not valid JSON"},
      {"two documents", R"({"text": "a"} {"text": "b"})", PayloadType::kJson, "not valid JSON"},
      {"trailing comma", R"({"text": "a",})", PayloadType::kJson, "not valid JSON"},
      {"comment", R"({"text": "a"} // x)", PayloadType::kJson, "not valid JSON"},
      {"bad utf-8", "{\"text\": \"\xFF\"}", PayloadType::kJson, "not valid JSON"},
      {"deep", "{\"text\": " + deep + "}", PayloadType::kJson, "nested deeper"},
      {"deep but an array", deepEnough, PayloadType::kJson, "not an object"},
      {"array", R"([{"text": "a"}])", PayloadType::kJson, "not an object"},
      {"unknown object", R"({"msg": "a"})", PayloadType::kJson, "none of"},
      {"text a number", R"({"text": 5})", PayloadType::kJson, "text is not a string"},
      {"text empty", R"({"text": ""})", PayloadType::kJson, "is empty"},
      {"text null", R"({"text": null})", PayloadType::kJson, "text is missing"},
      {"text with NUL", R"({"text": "a\u0000b"})", PayloadType::kJson, "NUL"},
      {"alerts an object", R"({"alerts": {}})", PayloadType::kJson, "alerts is not an array"},
      {"alert a string", R"({"alerts": ["a"]})", PayloadType::kJson, "alerts[0] is not an object"},
      {"status missing", R"({"alerts": [{"labels": {}}]})", PayloadType::kJson,
       "alerts[0].status is missing"},
      {"status unknown", R"({"alerts": [{"status": "pending"}]})", PayloadType::kJson,
       "neither \"firing\""},
      {"labels a list", R"({"alerts": [{"status": "firing", "labels": []}]})", PayloadType::kJson,
       "alerts[0].labels is not an object"},
      {"label a number", R"({"alerts": [{"status": "firing", "labels": {"a": 1}}]})",
       PayloadType::kJson, "alerts[0].labels.a is not a string"},
      {"second alert bad",
       R"({"alerts": [{"status": "firing", "labels": {"alertname": "A"}}, {"status": 1}]})",
       PayloadType::kJson, "alerts[1].status is not a string"},
      {"startsAt a number", R"({"alerts": [{"status": "firing", "startsAt": 5}]})",
       PayloadType::kJson, "startsAt is not a string"},
      {"groupKey a list", R"({"groupKey": [], "alerts": []})", PayloadType::kJson,
       "groupKey is not a string"},
      {"legacy state a number", R"({"state": 1})", PayloadType::kJson, "state is not a string"},
      {"form without text", "subject=x", PayloadType::kForm, "no field \"text\""},
      {"form empty text", "text=", PayloadType::kForm, "is empty"},
      {"form broken escape", "text=100%", PayloadType::kForm, "broken %-escape"},
      {"form NUL", "text=a%00b", PayloadType::kForm, "NUL"},
      {"other type", R"({"text": "a"})", PayloadType::kOther, "neither application/json"},
  };
  for (const auto& c : cases) {
    const Read read = ReadBody(c.body, c.type);
    EXPECT_FALSE(read.accepted) << c.name;
    // The case "second alert bad" gives this its weight: its first alert is well formed, yet no
    // event of it may come out.
    EXPECT_TRUE(read.texts.empty()) << c.name;
    // Only a fragment has to match, which leaves the wording around it free to change.
    EXPECT_NE(read.reason.find(c.reason), std::string::npos) << c.name << ": " << read.reason;
    // The reason must stay on one line and must not echo the body's raw bytes; the bad UTF-8 case
    // sends the very \xFF looked for here.
    EXPECT_EQ(read.reason.find_first_of("\n\r\xFF"), std::string::npos) << c.name;
  }
}

// Letter case does not matter, and everything from the semicolon on is ignored. An empty type is
// kOther, not a default to JSON.
TEST(PayloadTypeOf, ReadsTheMediaTypeWithoutItsParameters) {
  EXPECT_EQ(PayloadTypeOf("application/json"), PayloadType::kJson);
  EXPECT_EQ(PayloadTypeOf("Application/JSON; charset=utf-8"), PayloadType::kJson);
  EXPECT_EQ(PayloadTypeOf("application/x-www-form-urlencoded"), PayloadType::kForm);
  EXPECT_EQ(PayloadTypeOf("text/plain"), PayloadType::kOther);
  EXPECT_EQ(PayloadTypeOf(""), PayloadType::kOther);
}

}  // namespace

}  // namespace heraldix
