// The page's requests besides the plain view: a view that marks nothing
// ("mark=no"), the acknowledgement of heard messages ("ack", POST only),
// "mark all read", and the refusal of every other method. A refused request
// writes nothing; the store is compared with db5.3_dump before and after.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

const char kProbe[] = "$HDX::message |$HDX::table \n";

// 2003/03/20 12:00:00, 12:00:01 and 12:00:02:250 UTC; jdoe has heard the first,
// anna the second.
const Records kStore = {
    {Z("10481616005"), Z("Disk full")},
    {Z("1048161601"), Z("CPU hot")},
    {Z("1048161602250"), Z("Backup done")},
    {Z("CORP\\anna"), "1048161601"},
    {Z("CORP\\jdoe"), "10481616005"},
};

std::string Spoken(const std::string& key, const std::string& when, const std::string& text) {
  return "\tC.Key \"" + key + "\"\n\tC.Speak \"March 20th, 2003, " + when + ". " + text +
         "\"\n\tC.Speak \"\\pau=1000\\\"\n";
}

const std::string kGreeting = "\tC.Speak \"Hello jdoe in domain CORP!\"\n\tC.Play \"Announce\"\n";
// What a view that names keys says first after the greeting.
const std::string kLimits =
    "\tC.Limits \"newRows=100 heardRows=101 keysPerRequest=256 claimSeconds=90\"\n";

class PageProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    install_.WriteFile("Speak.templ", std::string("SPEAK|") + kProbe);
    install_.WriteFile("NoSpeak.templ", std::string("QUIET|") + kProbe);
    install_.LoadStore(kStore);
  }
  // A request of jdoe with `query`, and `body` when not empty.
  RunResult Request(const std::string& method, const std::string& query,
                    const std::string& body = "") {
    return install_.RunPage("CORP\\jdoe", method, query, body);
  }
  std::string SeenList(const std::string& user) {
    for (const auto& record : install_.Records()) {
      if (record.first == Z(user)) return record.second;
    }
    return "<none>";
  }
  Installation install_;
};

TEST_F(PageProtocol, AViewThatMarksNothingNamesTheNewKeysAndWritesNothing) {
  for (const char* method : {"GET", "POST"}) {
    RunResult result = Request(method, "mark=no");
    EXPECT_EQ(result.exitCode, 0) << method;
    EXPECT_EQ(result.out.substr(0, 6 + kGreeting.size()), "SPEAK|" + kGreeting) << method;
    EXPECT_NE(result.out.find(Spoken("1048161602250", "12:00:02", "Backup done") +
                              Spoken("1048161601", "12:00:01", "CPU hot") + "|"),
              std::string::npos)
        << method << ": " << result.out;
    EXPECT_EQ(result.out.find("C.Key \"10481616005\""), std::string::npos) << "heard already";
    EXPECT_EQ(install_.Records(), kStore) << method;
  }
  // A user without a list gets none made.
  RunResult result = install_.Run(
      {}, {{"AUTH_USER", "CORP\\new"}, {"QUERY_STRING", "mark=no"}, {"REQUEST_METHOD", "GET"}});
  EXPECT_EQ(result.out.substr(0, 6), "SPEAK|");
  EXPECT_EQ(install_.Records(), kStore);
}

TEST_F(PageProtocol, AnAcknowledgementAddsExactlyItsKeysToTheUsersOwnList) {
  RunResult result = Request("POST", "", "mark=no&ack=1048161601");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(SeenList("CORP\\jdoe"), "10481616005 1048161601");
  EXPECT_EQ(SeenList("CORP\\anna"), "1048161601") << "another user's list stays";
  // The answer is the view after the acknowledgement: only the third is new.
  EXPECT_EQ(result.out.substr(0, 6), "SPEAK|");
  // The stamp names the change: jdoe's own slot counted the acknowledgement.
  EXPECT_NE(result.out.find(kGreeting + kLimits + "\tC.Stamp \"0.1\"\n\tC.Unheard \"1\"\n" +
                            Spoken("1048161602250", "12:00:02", "Backup done") + "|"),
            std::string::npos)
      << result.out;

  // Keys in the query string count as well; one already heard changes nothing.
  result = Request("POST", "mark=no&ack=1048161602250+10481616005");
  EXPECT_EQ(result.out.substr(0, 6), "QUIET|") << result.out;
  EXPECT_EQ(SeenList("CORP\\jdoe"), "10481616005 1048161601 1048161602250");
  EXPECT_EQ(SeenList("CORP\\anna"), "1048161601");
}

TEST_F(PageProtocol, MarkAllReadIsThePlainMarkingView) {
  RunResult result = Request("POST", "", "markall=1");
  EXPECT_EQ(result.out.substr(0, 6), "SPEAK|");
  EXPECT_EQ(result.out.find("C.Key"), std::string::npos);
  EXPECT_EQ(SeenList("CORP\\jdoe"), "10481616005 1048161601 1048161602250");
}

TEST_F(PageProtocol, BadRequestsGetAClearErrorAndChangeNothing) {
  std::string manyKeys;
  for (int i = 0; i < 257; ++i) manyKeys += (i ? "+" : "") + std::to_string(1048161600000LL + i);
  const struct {
    const char* name;
    std::string method;
    std::string query;
    std::string body;
    std::string status;  // the first lines of the answer
    std::string says;    // a piece of its text
  } cases[] = {
      {"ack by GET", "GET", "mark=no&ack=1048161601", "", "Status: 400 Bad Request\n", "POST"},
      {"malformed key", "POST", "", "mark=no&ack=104816160x", "Status: 400 Bad Request\n",
       "not a message key"},
      {"short key", "POST", "", "ack=123456789", "Status: 400 Bad Request\n", "not a message key"},
      {"empty ack", "POST", "", "mark=no&ack=", "Status: 400 Bad Request\n", "no message key"},
      {"doubled blank", "POST", "", "ack=1048161601++1048161602250", "Status: 400 Bad Request\n",
       "not a message key"},
      {"a seen list's key", "POST", "", "ack=CORP%5Canna", "Status: 400 Bad Request\n",
       "not a message key"},
      // Only a single blank separates keys, and a NUL does not cut the list.
      {"comma between keys", "POST", "", "ack=1048161601%2C1048161602250",
       "Status: 400 Bad Request\n", "not a message key"},
      {"underscore between keys", "POST", "", "ack=1048161601_1048161602250",
       "Status: 400 Bad Request\n", "not a message key"},
      {"tab between keys", "POST", "", "ack=1048161601%091048161602250",
       "Status: 400 Bad Request\n", "not a message key"},
      {"encoded NUL between keys", "POST", "", "ack=1048161601%001048161602250",
       "Status: 400 Bad Request\n", "not a message key"},
      {"encoded NUL after the key", "POST", "", "ack=1048161601%00", "Status: 400 Bad Request\n",
       "not a message key"},
      {"NUL byte between keys", "POST", "", std::string("ack=1048161601\0+1048161602250", 29),
       "Status: 400 Bad Request\n", "NUL byte"},
      {"257 keys", "POST", "", "mark=no&ack=" + manyKeys, "Status: 400 Bad Request\n",
       "more than 256"},
      {"a key not in the store", "POST", "", "mark=no&ack=1048161601+1048161699",
       "Status: 409 Conflict\n", "1048161699 is not in the store"},
      {"huge ack", "POST", "", "mark=no&ack=" + std::string(9000, '1'),
       "Status: 413 Payload Too Large\n", "8192"},
      {"HEAD", "HEAD", "x=1", "", "Status: 405 Method Not Allowed\nAllow: GET, POST\n",
       "Only GET and POST"},
      {"OPTIONS", "OPTIONS", "x=1", "", "Status: 405 Method Not Allowed\nAllow: GET, POST\n",
       "Only GET and POST"},
      {"an invented method", "BREW", "mark=no&ack=1048161601", "",
       "Status: 405 Method Not Allowed\nAllow: GET, POST\n", "Only GET and POST"},
      {"lower-case get", "get", "x=1", "", "Status: 405 Method Not Allowed\nAllow: GET, POST\n",
       "Only GET and POST"},
  };
  for (const auto& c : cases) {
    RunResult result = Request(c.method, c.query, c.body);
    EXPECT_EQ(result.exitCode, 0) << c.name;
    const std::string header = c.status + "Content-Type: text/plain; charset=utf-8\n\n";
    EXPECT_EQ(result.out.substr(0, header.size()), header) << c.name << ": " << result.out;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << c.name << ": " << result.out;
    EXPECT_EQ(std::count(result.out.begin() + std::min(header.size(), result.out.size()),
                         result.out.end(), '\n'),
              1)
        << c.name << ": one line of text";
    EXPECT_EQ(install_.Records(), kStore) << c.name;
  }
}

}  // namespace

}  // namespace heraldix
