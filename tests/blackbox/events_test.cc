// The events endpoint (PATH_INFO /events): monitoring tools' webhooks run the
// real program as the web server would. What a request stores is read with
// the db5.3 tools; every refused request must leave the store as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

const char kToken[] = "Zq7-fixture-token";

// Two firing alerts that differ in instance, summary, start and fingerprint. Several tests below
// edit this text by searching for exact pieces of it, blanks included, so a change of spacing here
// breaks those edits.
const char kAlertmanager[] = R"({
  "version": "4", "groupKey": "{}:{alertname=\"HighLatency\"}", "status": "firing",
  "receiver": "heraldix", "groupLabels": {}, "commonLabels": {}, "commonAnnotations": {},
  "externalURL": "http://am:9093", "truncatedAlerts": 0,
  "alerts": [
    {"status": "firing", "labels": {"alertname": "HighLatency", "instance": "api-01"},
     "annotations": {"summary": "p99 above 2 s"}, "startsAt": "2026-12-17T10:00:00Z",
     "endsAt": "0001-01-01T00:00:00Z", "generatorURL": "", "fingerprint": "a1"},
    {"status": "firing", "labels": {"alertname": "HighLatency", "instance": "api-02"},
     "annotations": {"summary": "p99 above 3 s"}, "startsAt": "2026-12-17T10:00:05Z",
     "endsAt": "0001-01-01T00:00:00Z", "generatorURL": "", "fingerprint": "b2"}]})";

// The parentheses in the summary show that text from an alert is blanked like that of -addtext.
const char kGrafana[] = R"({
  "receiver": "heraldix", "status": "firing", "orgId": 1, "version": "1",
  "groupKey": "{}/{}:{alertname=\"CPU\"}", "title": "[FIRING:1] CPU", "state": "alerting",
  "message": "[FIRING:1] CPU", "truncatedAlerts": 0,
  "alerts": [{"status": "firing", "labels": {"alertname": "CPU", "instance": "web-3"},
              "annotations": {"summary": "load (5 min) above 12"},
              "startsAt": "2026-12-17T10:00:00Z", "endsAt": "0001-01-01T00:00:00Z",
              "fingerprint": "c3", "values": {"B": 12.5}}]})";

// The defaults describe a request that is let in, so a test sets only what it wants to differ.
struct Request {
  std::string method = "POST";
  std::string authorization = std::string("Bearer ") + kToken;
  std::string contentType = "application/json";
  std::string body;
  Environment more;  // more of the environment, or "" to drop a variable
};

// The status stays 0 when the output does not begin with a Status line. No test expects 0, so such
// a run fails its check.
struct Answer {
  int status = 0;
  std::string text;
  RunResult run;
};

// Every test gets its own fixture object and with it a fresh installation; only the steps within
// one test share a store.
class Events : public ::testing::Test {
 protected:
  // An installation with the token and one message, so that the store is there.
  void SetUp() override {
    Configure(std::string("\"eventtoken\"=\"") + kToken + "\"\n");
    install_.Add("kept");
  }

  // Writes the whole registry file anew, the standard values followed by `values`. A test that
  // calls it again must repeat the token, or the endpoint is closed.
  void Configure(const std::string& values) {
    install_.WriteRegistry(Installation::RegistryText(install_.dir()) + values);
  }

  // Runs the program once as a web server would for this request and splits its output into status
  // and text. The variables in `more` are applied last, so they can override or remove those
  // derived from the request, such as the length.
  Answer Send(const Request& request) {
    Environment env = {{"REQUEST_METHOD", request.method},
                       {"PATH_INFO", "/events"},
                       {"SCRIPT_NAME", "/heraldix/cgi-bin/heraldix"},
                       {"CONTENT_TYPE", request.contentType},
                       {"CONTENT_LENGTH", std::to_string(request.body.size())}};
    // An empty value leaves the header out entirely, which is how a request without credentials
    // looks.
    if (!request.authorization.empty()) env["HTTP_AUTHORIZATION"] = request.authorization;
    for (const auto& [name, value] : request.more) {
      if (value.empty()) {
        env.erase(name);
      } else {
        env[name] = value;
      }
    }
    Answer answer;
    // The time limit ends a run that would go on waiting for body bytes that never come.
    answer.run = install_.Run({}, env, request.body, std::chrono::seconds(30));
    const std::string& out = answer.run.out;
    // Takes the three digits after the eight characters of "Status: ", so "Status: 401 ..." gives
    // 401.
    if (out.compare(0, 8, "Status: ") == 0) answer.status = std::stoi(out.substr(8, 3));
    // The first empty line ends the headers; what follows is the text for the sender.
    const std::string::size_type blank = out.find("\n\n");
    if (blank != std::string::npos) answer.text = out.substr(blank + 2);
    return answer;
  }

  // The texts of the messages alone, in the store's order. Message keys begin with a digit, which
  // leaves out records kept under user names, and each text is cut at its NUL.
  std::vector<std::string> StoredTexts() const {
    std::vector<std::string> texts;
    for (const auto& record : install_.Records()) {
      const std::string& key = record.first;
      if (!key.empty() && key[0] >= '0' && key[0] <= '9') {
        texts.push_back(record.second.substr(0, record.second.find('\0')));
      }
    }
    return texts;
  }

  Installation install_;
};

Request Json(const std::string& body) {
  Request request;
  request.body = body;
  return request;
}

using Texts = std::vector<std::string>;

// The form shows both steps: decoding turns + into a blank and %28 into a parenthesis, then
// blanking removes the parentheses and quotes, which leaves "Link down  sw-4   uplink ". The
// subject is not stored.
TEST_F(Events, StoresEachFormAsAddtextWould) {
  Request form;
  form.contentType = "application/x-www-form-urlencoded";
  form.body = "subject=Zabbix&text=Link+down+%28sw-4%29+%22uplink%22";
  static const struct {
    const char* name;
    Request request;
    Texts texts;
  } cases[] = {
      {"alertmanager", Json(kAlertmanager),
       {"FIRING: HighLatency on api-01: p99 above 2 s",
        "FIRING: HighLatency on api-02: p99 above 3 s"}},
      {"grafana", Json(kGrafana), {"FIRING: CPU on web-3: load  5 min  above 12"}},
      {"plain json", Json(R"({"text": "Backup <failed> on db-2"})"), {"Backup  failed  on db-2"}},
      {"zabbix form", form, {"Link down  sw-4   uplink "}},
  };
  for (const auto& c : cases) {
    // The cases share one store, so each compares only what was added after this count. New
    // messages have the latest time keys and therefore come last.
    const std::size_t before = StoredTexts().size();
    const Answer answer = Send(c.request);
    EXPECT_EQ(answer.status, 200) << c.name << ": " << answer.run.out << answer.run.err;
    const Texts all = StoredTexts();
    // The min keeps the range valid should the store have shrunk; the comparison then fails
    // instead of reading past the end.
    EXPECT_EQ(Texts(all.begin() + std::min(before, all.size()), all.end()), c.texts) << c.name;
    EXPECT_EQ(answer.run.exitCode, 0) << c.name;
  }
}

// Bodies and senders that must be refused before anything is stored.
TEST_F(Events, RefusesHostileRequestsAndStoresNothing) {
  Request noToken = Json(R"({"text": "x"})");
  noToken.authorization = "";
  Request wrongToken = Json(R"({"text": "x"})");
  // Differs from the token only in the case of its last letter.
  wrongToken.authorization = "Bearer Zq7-fixture-tokeN";
  Request longerToken = Json(R"({"text": "x"})");
  // The full token with one character more: a comparison that stops at the token's length would
  // let it in.
  longerToken.authorization = std::string("Bearer ") + kToken + "x";
  // The page's login: Basic credentials of a user the server let in.
  Request pageLogin = Json(R"({"text": "x"})");
  pageLogin.authorization = "Basic ZGVtbzpkZW1v";
  pageLogin.more = {{"AUTH_USER", "CORP\\demo"}, {"REMOTE_USER", "demo"}};
  // The right token in the wrong place. It counts as missing, hence 401, and not as wrong, which
  // is 403.
  Request tokenInQuery = noToken;
  tokenInQuery.more = {{"QUERY_STRING", std::string("token=") + kToken}};
  Request get = Json("");
  get.method = "GET";
  Request textPlain = Json(R"({"text": "x"})");
  textPlain.contentType = "text/plain";
  Request noLength = Json(R"({"text": "x"})");
  noLength.more = {{"CONTENT_LENGTH", ""}};
  Request cut = Json(R"({"text": "x"})");
  // Announces 400 bytes while 13 arrive.
  cut.more = {{"CONTENT_LENGTH", "400"}};
  // The string alone fills 1 MiB, so the body is 12 bytes larger than that.
  Request huge = Json(R"({"text": ")" + std::string(1024 * 1024, 'a') + R"("})");
  Request hugeAnnounced = Json(R"({"text": "x"})");
  // The body is tiny, so the refusal must come from the announced number, which also does not fit
  // into 32 bits.
  hugeAnnounced.more = {{"CONTENT_LENGTH", "99999999999"}};
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  std::string secondBad = kAlertmanager;
  // Turns the last alert's fingerprint into a number; 19 is the length of the piece replaced. The
  // first alert remains valid, so this case shows that a request is checked as a whole before its
  // first event is stored.
  secondBad.replace(secondBad.rfind("\"fingerprint\": \"b2\""), 19, "\"fingerprint\": 2");
  static const struct {
    const char* name;
    Request request;
    int status;
  } cases[] = {
      {"no token", noToken, 401},
      {"the page's login instead of the token", pageLogin, 401},
      {"token in the query", tokenInQuery, 401},
      {"wrong token", wrongToken, 403},
      {"longer token", longerToken, 403},
      {"GET", get, 405},
      {"text/plain", textPlain, 415},
      {"no length", noLength, 411},
      {"body cut short", cut, 400},
      {"huge string", huge, 413},
      {"huge length announced", hugeAnnounced, 413},
      {"truncated", Json(std::string(kAlertmanager).substr(0, 300)), 400},
      {"second document", Json(R"({"text": "a"}{"text": "b"})"), 400},
      {"deep nesting", Json(R"({"text": "a", "x": )" + deep + "}"), 400},
      {"text a number", Json(R"({"text": 42})"), 400},
      {"alerts an object", Json(R"({"alerts": {"status": "firing"}})"), 400},
      {"label a list", Json(R"({"alerts": [{"status": "firing", "labels": {"a": []}}]})"), 400},
      {"second alert bad", Json(secondBad), 400},
      {"not JSON", Json("text=hello"), 400},
      {"invalid UTF-8", Json("{\"text\": \"caf\xE9\"}"), 400},
      {"empty body", Json(""), 400},
  };
  // Whole records are compared, keys included, so even a rewritten record would show.
  const auto before = install_.Records();
  for (const auto& c : cases) {
    const Answer answer = Send(c.request);
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.run.out << answer.run.err;
    EXPECT_FALSE(answer.text.empty()) << c.name << ": the answer says why";
    EXPECT_EQ(install_.Records(), before) << c.name;
    // Neither the error output, which may end up in a log, nor the answer may repeat the token,
    // even when the request carried it.
    EXPECT_EQ(answer.run.err.find(kToken), std::string::npos) << c.name;
    EXPECT_EQ(answer.run.out.find(kToken), std::string::npos) << c.name;
  }
}

// An empty token setting counts as none: "Bearer " with nothing after it must not match it. With
// no token set even a request without credentials gets 403 instead of 401, and the answer names
// the setting to fill in.
TEST_F(Events, StaysClosedUntilATokenIsSet) {
  const auto before = install_.Records();
  for (const char* values : {"", "\"eventtoken\"=\"\"\n"}) {
    Configure(values);
    for (const char* authorization : {"Bearer ", "Bearer x", ""}) {
      Request request = Json(R"({"text": "x"})");
      request.authorization = authorization;
      const Answer answer = Send(request);
      EXPECT_EQ(answer.status, 403) << values << authorization << answer.run.out;
      EXPECT_NE(answer.text.find("eventtoken"), std::string::npos);
    }
  }
  EXPECT_EQ(install_.Records(), before);
}

// Alertmanager sends a notification again when it saw no success: the same
// alert state is stored once; its resolution is another event.
TEST_F(Events, StoresARetriedDeliveryOnceAndTheResolutionAfterIt) {
  EXPECT_EQ(Send(Json(kAlertmanager)).status, 200);
  // The repeat is answered with 200 as well, since any other status would make the sender try
  // again.
  const Answer retry = Send(Json(kAlertmanager));
  EXPECT_EQ(retry.status, 200);
  EXPECT_NE(retry.text.find("Stored 0 event(s); 2 already"), std::string::npos) << retry.text;
  std::string resolved = kAlertmanager;
  // Changes the status of the notification and of both alerts. The loop ends because the
  // replacement no longer contains the quoted word, whose length with quotes is 8.
  for (std::string::size_type at; (at = resolved.find("\"firing\"")) != std::string::npos;) {
    resolved.replace(at, 8, "\"resolved\"");
  }
  EXPECT_EQ(Send(Json(resolved)).status, 200);
  // Fingerprints and start times are the same in all three deliveries, so the status must be part
  // of what makes an event new.
  EXPECT_EQ(StoredTexts(), (Texts{"kept", "FIRING: HighLatency on api-01: p99 above 2 s",
                            "FIRING: HighLatency on api-02: p99 above 3 s",
                            "RESOLVED: HighLatency on api-01: p99 above 2 s",
                            "RESOLVED: HighLatency on api-02: p99 above 3 s"}));
  EXPECT_EQ(install_.FilesStartingWith("Heraldix.deliveries.db").size(), 1u);
}

// A store that fails in the middle of a request (it may not grow, as on a
// full disk) keeps none of the request's events: all or nothing.
TEST_F(Events, AStoreFailureInTheMiddleKeepsNoneOfTheRequest) {
  std::vector<std::pair<std::string, std::string>> records;
  // A store larger than a log file, so that only the store's growth fails.
  for (int i = 0; i < 600; ++i) {
    records.emplace_back(std::to_string(1048161600 + i) + std::string(1, '\0'),
                         std::string(900, 'x') + std::string(1, '\0'));
  }
  install_.LoadStore(records);
  const auto before = install_.Records();
  struct stat store {};
  // The size is taken after loading, so the limit set from it below lets the store keep its size
  // but not grow.
  ASSERT_EQ(stat(install_.storePath().c_str(), &store), 0);
  std::string body = R"({"groupKey": "g", "alerts": [)";
  // The 1500 summaries come to 600,000 bytes, more than the store can take without growing. The
  // whole body is about 820 KB, below the size refused with 413. Each alert has its own
  // fingerprint, so none is taken for a repeat of another.
  for (int i = 0; i < 1500; ++i) {
    body += std::string(i == 0 ? "" : ",") + R"({"status": "firing", "labels": {"alertname": "A)" +
            std::to_string(i) + R"("}, "annotations": {"summary": ")" + std::string(400, 's') +
            R"("}, "startsAt": "2026-12-17T10:00:00Z", "fingerprint": "f)" + std::to_string(i) +
            R"("})";
  }
  body += "]}";
  Request request = Json(body);
  request.more = {{"HERALDIX_TEST_FILE_SIZE_LIMIT", std::to_string(store.st_size)}};
  const Answer failed = Send(request);
  // Stops here unless the write really hit the limit; the checks after it would otherwise prove
  // nothing.
  ASSERT_NE(failed.run.err.find("File too large"), std::string::npos)
      << "the store did not fail: " << failed.run.out << failed.run.err;
  EXPECT_EQ(failed.status, 500) << failed.run.out;
  EXPECT_EQ(install_.Records(), before);
  // The same body without the limit. All 1500 must count as new: had the failed request left its
  // deliveries remembered, the retry would skip events that were never stored.
  const Answer retried = Send(Json(body));
  EXPECT_EQ(retried.status, 200) << retried.run.out << retried.run.err;
  EXPECT_NE(retried.text.find("Stored 1500 event(s); 0 already"), std::string::npos)
      << "a failed request leaves no delivery remembered: " << retried.text;
}

// The page marks events of the endpoint critical by the same setting as any.
TEST_F(Events, TheCriticalSettingMarksItsEvents) {
  // The pattern is in lower case and the stored text begins with "FIRING", so the match ignores
  // case. It fits the event of api-01 but neither that of api-02 nor the message from SetUp.
  Configure(std::string("\"eventtoken\"=\"") + kToken + "\"\n\"critical\"=\"^firing: .* on api-01\"\n");
  const char kProbe[] = "$HDX::message |$HDX::table \n";
  // Both templates hold the same probe, so the checks work whichever one the page picks; the word
  // in front shows which it was when a check fails.
  install_.WriteFile("Speak.templ", std::string("SPEAK|") + kProbe);
  install_.WriteFile("NoSpeak.templ", std::string("QUIET|") + kProbe);
  ASSERT_EQ(Send(Json(kAlertmanager)).status, 200);
  const RunResult view = install_.Run(
      {}, {{"AUTH_USER", "CORP\\jdoe"}, {"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "mark=no"}});
  std::size_t critical = 0;
  // Counts the rows marked critical by stepping from one match to the next.
  for (std::size_t at = view.out.find("\tC.Critical \""); at != std::string::npos;
       at = view.out.find("\tC.Critical \"", at + 1)) {
    ++critical;
  }
  EXPECT_EQ(critical, 1u) << view.out << view.err;
  EXPECT_NE(view.out.find("C.CriticalWaiting \"1\""), std::string::npos) << view.out;
}

TEST_F(Events, FollowsTheAlertSettings) {
  // The text is built from the listed labels in the listed order, giving "api-02: HighLatency",
  // and resolved alerts are not stored.
  Configure(std::string("\"eventtoken\"=\"") + kToken +
            "\"\n\"alerttext\"=\"instance, alertname\"\n\"alertresolved\"=\"no\"\n");
  std::string body = kAlertmanager;
  // Only the first alert is changed: the notification's own status is followed by a line break,
  // not by the labels, so the search passes over it. The 18 characters replaced are the status
  // pair alone, which leaves the labels in place.
  body.replace(body.find("\"status\": \"firing\", \"labels\""), 18, "\"status\": \"resolved\"");
  const Answer answer = Send(Json(body));
  // Leaving out the resolved alert is still a success, so the sender has no reason to deliver it
  // again.
  EXPECT_EQ(answer.status, 200) << answer.run.out;
  EXPECT_EQ(StoredTexts(), (Texts{"kept", "api-02: HighLatency"}));
}

}  // namespace

}  // namespace heraldix
