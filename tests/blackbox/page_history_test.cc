// The page's requests for looking back: older notifications and their search
// ("older=KEY", "find=TEXT"), which change nothing, and marking every waiting
// message read up to a key ("ackupto=KEY"), which leaves critical messages
// and newer ones waiting. A refused request writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

// Ends `text` with the NUL byte that the keys and message texts of the store carry. The
// one-character string is built by count because a literal "\0" would convert to an empty string
// and append nothing.
std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

// Goes into both templates, so a page shows the same parts whichever one is chosen; the word SetUp
// puts before it tells them apart.
const char kProbe[] = "$HDX::message |$HDX::table \n";
// Twenty digits, the longest key a request may carry (21 are refused below). Used as "older", it
// starts a look back at the newest message, since the 13-digit keys of KeyOf all lie below it.
const char kNewest[] = "99999999999999999999";

// The key of the `i`-th message of a made-up store, one second apart, oldest first.
std::string KeyOf(int i) { return std::to_string(1765900000LL + i) + "000"; }

// The script lines of `name` in `page`, in order.
std::vector<std::string> Named(const std::string& page, const std::string& name) {
  std::vector<std::string> values;
  // `name` enters the pattern unescaped, so pass plain words only. The "C." before it and the
  // blank after it make the name match whole: "Heard" does not pick up "Unheard" lines. A value
  // that contains a double quote is not found.
  const std::regex line("\tC\\." + name + " \"([^\"]*)\"\n");
  for (std::sregex_iterator it(page.begin(), page.end(), line), end; it != end; ++it)
    values.push_back((*it)[1]);
  return values;
}

// Counts the literal "<tr>" only; a row tag with attributes would not be counted.
std::size_t TableRows(const std::string& page) {
  std::size_t rows = 0;
  for (std::size_t at = page.find("<tr>"); at != std::string::npos; at = page.find("<tr>", at + 1))
    ++rows;
  return rows;
}

// The framework builds a new fixture for each test, so records and settings left in `install_` by
// one test do not reach the next.
class PageHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    install_.WriteFile("Speak.templ", std::string("SPEAK|") + kProbe);
    install_.WriteFile("NoSpeak.templ", std::string("QUIET|") + kProbe);
  }
  // Loads messages with `texts`, oldest first (keys KeyOf(i)), and jdoe's
  // seen list of the messages `heard` names.
  Records Load(const std::vector<std::string>& texts, const std::set<int>& heard = {}) {
    // The records are read back after loading instead of returning the local list, so a later
    // comparison with Records() sets two readings of the store side by side.
    Records records;
    std::string list;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      records.push_back({Z(KeyOf(static_cast<int>(i))), Z(texts[i])});
      // Keys are joined by single blanks in ascending order: `heard` {0, 2} gives "1765900000000
      // 1765900002000". An index beyond `texts` is ignored.
      if (heard.count(static_cast<int>(i)) != 0)
        list += (list.empty() ? "" : " ") + KeyOf(static_cast<int>(i));
    }
    // The user's key ends in a NUL but the list itself does not. With nobody's message heard there
    // is no such record at all, as for a user who has not yet looked.
    if (!list.empty()) records.push_back({Z("CORP\\jdoe"), list});
    install_.LoadStore(records);
    return install_.Records();
  }
  // A GET carries its parameters in `query`, a POST in `body`. The user is the one whose list Load
  // writes and SeenList reads.
  RunResult Request(const std::string& method, const std::string& query,
                    const std::string& body = "") {
    return install_.RunPage("CORP\\jdoe", method, query, body);
  }
  // An absent record and an empty list both come back as "".
  std::string SeenList() {
    for (const auto& record : install_.Records()) {
      if (record.first == Z("CORP\\jdoe")) return record.second;
    }
    return "";
  }
  Installation install_;
};

TEST_F(PageHistory, PagingReachesTheOldestMessageWithoutGapsOrRepeats) {
  std::vector<std::string> texts;
  std::set<int> heard;
  for (int i = 0; i < 350; ++i) {
    texts.push_back("Message " + std::to_string(i));
    // Heard messages are 0, 7, 14 and so on to 343, so they fall on every page and the order of
    // their keys is tested across page borders.
    if (i % 7 == 0) heard.insert(i);
  }
  const Records before = Load(texts, heard);
  std::vector<std::string> keys;
  std::vector<std::string> heardKeys;
  std::string older = kNewest;
  int requests = 0;
  // The count goes up only while there is a key to follow, so it ends at the number of requests
  // sent: 100 + 100 + 100 + 50 messages make 4. The cap ends the loop if "Older" keeps naming
  // keys, and then the count is 11 and the check below fails.
  while (!older.empty() && ++requests <= 10) {
    RunResult result = Request("GET", "mark=no&older=" + older);
    ASSERT_EQ(result.out.substr(0, 6), "QUIET|") << result.out;
    const std::vector<std::string> page = Named(result.out, "Key");
    EXPECT_LE(page.size(), 100u);
    EXPECT_EQ(TableRows(result.out), page.size()) << "one table row per key";
    // These lines belong to the answer of an ordinary poll; a page of older messages must carry
    // none of them.
    for (const char* never : {"C.Speak", "C.Play", "C.Stamp", "C.Unheard", "C.CriticalWaiting"})
      EXPECT_EQ(result.out.find(never), std::string::npos) << never;
    EXPECT_NE(result.out.find("\tC.Limits \""), std::string::npos);
    keys.insert(keys.end(), page.begin(), page.end());
    for (const std::string& key : Named(result.out, "Heard")) heardKeys.push_back(key);
    const std::vector<std::string> next = Named(result.out, "Older");
    // Must stop the test on failure, because the next line follows just the first key.
    ASSERT_LE(next.size(), 1u);
    older = next.empty() ? "" : next[0];
  }
  // Comparing whole lists, newest first, catches a gap, a repeat and a wrong order at once.
  std::vector<std::string> expected;
  std::vector<std::string> expectedHeard;
  for (int i = 349; i >= 0; --i) {
    expected.push_back(KeyOf(i));
    if (heard.count(i) != 0) expectedHeard.push_back(KeyOf(i));
  }
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(heardKeys, expectedHeard);
  EXPECT_EQ(requests, 4) << "pages of 100 rows, the last names no older key";
  EXPECT_EQ(install_.Records(), before) << "looking back marks nothing";
}

TEST_F(PageHistory, ASearchAcrossTheScanBoundGoesOnFromTheKeyItNames) {
  // The only matches: the newest message and one beyond the first 20,000 read.
  std::vector<std::string> texts(20100, "quiet day");
  // The two texts and the search word are spelled in three different cases, so the matches also
  // depend on ASCII case being ignored.
  texts[50] = "Old NEEDLE found";
  texts[20099] = "new needle";
  Load(texts);
  RunResult first = Request("GET", "mark=no&older=" + std::string(kNewest) + "&find=Needle");
  // "Older" names the last message read, not the last match: 20099 down to 100 is exactly 20,000
  // messages, although the only match is 20099. Taken from the match, the next search would read
  // the same stretch again.
  EXPECT_EQ(Named(first.out, "Key"), std::vector<std::string>{KeyOf(20099)});
  // The first 20,000 read are messages 20099 down to 100: the next begins below 100.
  EXPECT_EQ(Named(first.out, "Older"), std::vector<std::string>{KeyOf(100)}) << first.out;
  RunResult second = Request("GET", "mark=no&older=" + KeyOf(100) + "&find=Needle");
  EXPECT_EQ(Named(second.out, "Key"), std::vector<std::string>{KeyOf(50)});
  // The second request reads only messages 99 down to 0, well within the bound, so there is
  // nothing left to name.
  EXPECT_TRUE(Named(second.out, "Older").empty()) << "the oldest message was read";
  EXPECT_NE(second.out.find("Old NEEDLE found"), std::string::npos);
}

TEST_F(PageHistory, FindMatchesItsBytesAndTheRowsStayEscaped) {
  // The positions in this list, from 0, are what `matches` below refers to; add new texts at the
  // end or renumber the cases. The last text is empty on purpose: an empty search must find it
  // too.
  const std::vector<std::string> texts = {
      "50% off",          "a+b=c",          "a b c",           "say \"hi\" now", "it's late",
      "<b>bold</b> move", "Grüße aus Köln", "GRÜSSE AUS KÖLN", "Disk FULL",      "plain",
      "",
  };
  Load(texts);
  const struct {
    const char* name;
    std::string find;          // as sent
    std::vector<int> matches;  // newest first
  } cases[] = {
      {"percent", "%25", {0}},
      {"an encoded plus", "a%2Bb", {1}},
      {"a plus is a blank", "a+b", {2}},
      {"double quotes", "%22hi%22", {3}},
      {"an apostrophe", "it%27s", {4}},
      {"markup", "%3Cb%3E", {5}},
      {"non-ASCII as bytes", "Gr%C3%BC%C3%9Fe", {6}},
      {"ASCII letters without case", "aus k", {7, 6}},
      {"non-ASCII letters keep their case", "k%C3%96ln", {7}},
      {"case of a word", "disk full", {8}},
      {"empty matches every message", "", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {"nothing", "absent", {}},
  };
  // The search is decoded first, then compared byte by byte with only ASCII letters folded.
  // "k%C3%96ln" becomes "kÖln" and finds message 7, where K, L and N differ in case only, but not
  // message 6, whose "ö" is other bytes.
  for (const auto& c : cases) {
    RunResult result = Request("GET", "mark=no&older=" + std::string(kNewest) + "&find=" + c.find);
    std::vector<std::string> expected;
    for (int i : c.matches) expected.push_back(KeyOf(i));
    EXPECT_EQ(Named(result.out, "Key"), expected) << c.name << ": " << result.out;
    EXPECT_EQ(TableRows(result.out), expected.size()) << c.name;
    EXPECT_EQ(result.out.find("<b>"), std::string::npos) << c.name << ": markup escaped";
  }
  // The absence of "<b>" above would also hold if the text were missing, so this looks for its
  // escaped form.
  RunResult markup = Request("GET", "mark=no&older=" + std::string(kNewest) + "&find=bold");
  EXPECT_NE(markup.out.find("&lt;b&gt;bold&lt;/b&gt; move"), std::string::npos) << markup.out;
}

TEST_F(PageHistory, MarkingUpToAKeyLeavesCriticalAndNewerMessagesWaiting) {
  // The added setting makes texts containing "disk full" critical; message 4, written "Disk full",
  // shows that case does not matter.
  install_.WriteRegistry(Installation::RegistryText(install_.dir()) +
                         "\"critical\"=\"disk full\"\n");
  // 0 heard already; 2 and 4 critical; 5 and 6 newer than the key.
  Load({"one", "two", "disk full on a", "three", "Disk full on b", "four", "five"}, {0});
  RunResult result = Request("POST", "", "mark=no&claimer=browser1&ackupto=" + KeyOf(4));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(SeenList(), KeyOf(0) + " " + KeyOf(1) + " " + KeyOf(3)) << result.out;
  // Of messages 0 to 4 only 1 and 3 are newly marked: 0 was heard and 2 and 4 are critical. That
  // leaves 2, 4, 5 and 6 unheard, two of them critical.
  EXPECT_EQ(Named(result.out, "Marked"), std::vector<std::string>{"2"}) << result.out;
  EXPECT_EQ(Named(result.out, "Unheard"), std::vector<std::string>{"4"});
  EXPECT_EQ(Named(result.out, "CriticalWaiting"), std::vector<std::string>{"2"});
  EXPECT_EQ(Named(result.out, "Key"),
            (std::vector<std::string>{KeyOf(6), KeyOf(5), KeyOf(4), KeyOf(2)}));
  EXPECT_EQ(Named(result.out, "Stamp"), std::vector<std::string>{"0.1"}) << "the user's change";

  // The next poll, from the view index the marking updated, shows the same.
  RunResult poll = Request("GET", "mark=no");
  EXPECT_EQ(Named(poll.out, "Key"), Named(result.out, "Key")) << poll.out;
  EXPECT_EQ(Named(poll.out, "Unheard"), std::vector<std::string>{"4"});

  // Again, with an acknowledgement: both apply.
  RunResult again = Request("POST", "", "mark=no&ackupto=" + KeyOf(6) + "&ack=" + KeyOf(2));
  // Counts 5 and 6, so the key given is itself included; message 2, acknowledged by name, is not
  // counted. Message 4 stays out of the list because it is critical and nobody acknowledged it,
  // and 2 takes its place in key order.
  EXPECT_EQ(Named(again.out, "Marked"), std::vector<std::string>{"2"}) << again.out;
  EXPECT_EQ(SeenList(), KeyOf(0) + " " + KeyOf(1) + " " + KeyOf(2) + " " + KeyOf(3) + " " +
                            KeyOf(5) + " " + KeyOf(6))
      << "the acknowledged critical one too";
}

TEST_F(PageHistory, BadRequestsGetAClearErrorAndChangeNothing) {
  const Records before = Load({"one", "two", "three"});
  // A well-formed key of a stored message, so a case that uses it is refused for its other
  // parameters, method or repetition and not for the key.
  const std::string key = KeyOf(2);
  const struct {
    const char* name;
    std::string method;
    std::string query;
    std::string body;
    // A fragment the error text must contain; some cases ask only for the name of the offending
    // parameter.
    std::string says;
  } cases[] = {
      {"older not digits", "GET", "mark=no&older=12345678x0", "", "\"older\" is not a message key"},
      {"older too short", "GET", "mark=no&older=123456789", "", "\"older\" is not a message key"},
      {"older too long", "GET", "mark=no&older=" + std::string(21, '9'), "", "\"older\""},
      {"older empty", "GET", "mark=no&older=", "", "\"older\" is not a message key"},
      {"older twice", "GET", "mark=no&older=" + key + "&older=" + key, "", "more than once"},
      {"older with a bad escape", "GET", "mark=no&older=%zz", "", "hexadecimal"},
      {"older with ack", "POST", "", "mark=no&older=" + key + "&ack=" + key, "\"ack\""},
      {"older with teamack", "POST", "", "mark=no&older=" + key + "&teamack=" + key, "\"teamack\""},
      {"older with claim", "POST", "", "mark=no&claimer=browser1&older=" + key + "&claim=" + key,
       "\"claim\""},
      {"older with wait", "GET", "mark=no&older=" + key + "&wait=1.1", "", "\"wait\""},
      {"older with ackupto", "POST", "", "mark=no&older=" + key + "&ackupto=" + key, "\"ackupto\""},
      {"find too long", "GET", "mark=no&older=" + key + "&find=" + std::string(201, 'a'), "",
       "longer than 200"},
      {"find with a NUL", "GET", "mark=no&older=" + key + "&find=a%00b", "", "NUL"},
      {"find with a bad escape", "GET", "mark=no&older=" + key + "&find=50%", "", "hexadecimal"},
      {"find without older", "GET", "mark=no&find=one", "", "needs \"older\""},
      {"ackupto by GET", "GET", "mark=no&ackupto=" + key, "", "POST"},
      {"ackupto not a key", "POST", "", "mark=no&ackupto=CORP%5Cjdoe", "\"ackupto\""},
      {"ackupto twice", "POST", "", "mark=no&ackupto=" + key + "&ackupto=" + key, "\"ackupto\""},
      {"ackupto empty", "POST", "", "mark=no&ackupto=", "\"ackupto\""},
  };
  for (const auto& c : cases) {
    RunResult result = Request(c.method, c.query, c.body);
    // A refusal is still a completed answer: the failure is told in the status header, not by the
    // exit code.
    EXPECT_EQ(result.exitCode, 0) << c.name;
    const std::string header =
        "Status: 400 Bad Request\nContent-Type: text/plain; charset=utf-8\n\n";
    EXPECT_EQ(result.out.substr(0, header.size()), header) << c.name << ": " << result.out;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << c.name << ": " << result.out;
    // All cases share one store, so a request that wrote something would fail its own case and
    // those after it.
    EXPECT_EQ(install_.Records(), before) << c.name;
  }
}

}  // namespace

}  // namespace heraldix
