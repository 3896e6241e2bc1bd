/*
 * Runs the parser and the renderer together over a table of settings and compares the finished
 * texts.
 */
#include "events/alert_text.h"

#include <gtest/gtest.h>

namespace heraldix {

namespace {

// "instance" is in both maps with different values, so the text shows which one was read;
// "summary" is only an annotation, so "labels.summary" must find nothing.
const Alert kHighLatency{"firing",
                         {{"alertname", "HighLatency"}, {"instance", "api-01"}, {"job", "api"}},
                         {{"summary", "p99 above 2 s"}, {"instance", "annotated"}}};

TEST(AlertText, BuildsTheTextFromTheNamedPartsInTheirOrder) {
  static const struct {
    const char* setting;
    Alert alert;
    const char* text;
  } cases[] = {
      {kDefaultAlertText, kHighLatency, "FIRING: HighLatency on api-01: p99 above 2 s"},
      {"", kHighLatency, "FIRING: HighLatency on api-01: p99 above 2 s"},
      {" , ,", kHighLatency, "FIRING: HighLatency on api-01: p99 above 2 s"},
      {"summary, status", kHighLatency, "p99 above 2 s: FIRING"},
      {"alertname, at job", kHighLatency, "HighLatency at api"},
      {"status, annotations.instance", kHighLatency, "FIRING: annotated"},
      {"status, labels.summary, alertname", kHighLatency, "FIRING: HighLatency"},
      {"status,alertname,  seen on   instance ", kHighLatency, "FIRING: HighLatency seen on api-01"},
      {kDefaultAlertText, Alert{"resolved", {{"alertname", "DiskFull"}}, {}}, "RESOLVED: DiskFull"},
      {kDefaultAlertText, Alert{"firing", {{"alertname", "X"}, {"instance", ""}}, {}}, "FIRING: X"},
      {"on instance, summary", kHighLatency, "api-01: p99 above 2 s"},
      {"nothing", kHighLatency, ""},
  };
  // Settings without a name, such as " , ,", fall back to the default, but "nothing" is a name the
  // alert lacks and gives an empty text. An empty instance label disappears along with its "on".
  for (const auto& c : cases) {
    EXPECT_EQ(AlertText(c.alert, ParseAlertTextParts(c.setting)), c.text) << c.setting;
  }
}

}  // namespace

}  // namespace heraldix
