// The page in an incident: many unheard messages, acknowledgements in
// batches, critical messages and claims of a user's several browsers. The
// rule every view keeps: each message is either in the user's seen list or
// unheard, counted by "C.Unheard", with the newest of them shown.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/blackbox/installation.h"
#include "tests/blackbox/store_dump.h"

namespace heraldix {

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

// Message keys, message texts and the user keys of the store carry a trailing NUL, so a test must
// add it to find or load them. It is built as a one-character string because the literal "\0"
// would convert to an empty one.
std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

// Both templates get this probe behind a different first word, so the first six characters of a
// page, "SPEAK|" or "QUIET|", tell which template answered.
const char kProbe[] = "$HDX::message |$HDX::table \n";
const char kUser[] = "CORP\\jdoe";

// `count` messages one second apart from 2003/03/20 12:00:00 UTC, oldest first.
std::vector<std::string> MessageKeys(int count) {
  // The keys have ten digits even for 100,000 messages (the last is 1048261599), so comparing them
  // as text gives the same order as comparing them as numbers. The sorted-order checks below rely
  // on this.
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) keys.push_back(std::to_string(1048161600LL + i));
  return keys;
}

// The separator goes before each key except the first. Requests join with "+", which a form body
// decodes to a blank, so keys 1 and 2 arrive as "1 2". Seen lists written straight into the store
// are joined with a real blank.
std::string Joined(const std::vector<std::string>& keys, const std::string& separator) {
  std::string text;
  for (const std::string& key : keys) text += (text.empty() ? "" : separator) + key;
  return text;
}

// The values of every line "\t<name> "<value>"" of a key-naming view, in order.
std::vector<std::string> Lines(const std::string& page, const std::string& name) {
  // The search text ends in a blank and a quote, so asking for "C.Critical" does not also match
  // "C.CriticalWaiting". A name that is missing from the page gives an empty vector, which tests
  // compare against to prove that a line is absent.
  std::vector<std::string> values;
  const std::string start = "\t" + name + " \"";
  for (std::size_t at = page.find(start); at != std::string::npos; at = page.find(start, at + 1)) {
    const std::size_t begin = at + start.size();
    values.push_back(page.substr(begin, page.find('"', begin) - begin));
  }
  return values;
}

// Common ground for the tests: an installation of their own, requests as a web server would make
// them through environment and body, and a look into the store afterwards. Tests judge marking by
// Heard(), which reads the store, and not by what the page claims. GoogleTest builds a new fixture
// for each test, so no store, claim or setting carries over.
class PageIncident : public ::testing::Test {
 protected:
  void SetUp() override {
    install_.WriteFile("Speak.templ", std::string("SPEAK|") + kProbe);
    install_.WriteFile("NoSpeak.templ", std::string("QUIET|") + kProbe);
  }
  // Loads messages `keys` ("text <key>") and, unless empty, the user's list.
  void LoadMessages(const std::vector<std::string>& keys, const std::string& seen = "") {
    Records records;
    for (const std::string& key : keys) records.push_back({Z(key), Z("text " + key)});
    // The seen list is a record of the same store under the user's name. Unlike the other values
    // loaded here it gets no trailing NUL.
    if (!seen.empty()) records.push_back({Z(kUser), seen});
    // In byte order the digits of message keys come before the "C" of the user's key, so the
    // user's record ends up last.
    std::sort(records.begin(), records.end());
    install_.LoadStore(records);
  }
  RunResult Request(Environment env, const std::string& body = "") {
    // emplace leaves an entry alone that the caller has already set. That is how PostAs sends a
    // request as another user, and why kUser is no more than the default.
    env.emplace("AUTH_USER", kUser);
    // An empty body sets no CONTENT_LENGTH at all, as with a plain GET.
    if (!body.empty()) env.emplace("CONTENT_LENGTH", std::to_string(body.size()));
    return install_.Run({}, env, body);
  }
  RunResult Post(const std::string& body) { return Request({{"REQUEST_METHOD", "POST"}}, body); }
  // With "mark=no" the view names its keys and marks nothing as heard, so a test can poll as often
  // as it likes without changing what it goes on to check.
  RunResult Poll(const std::string& query = "mark=no") {
    return Request({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}});
  }
  // Splits the user's seen list at blanks. The set drops order and would hide a key stored twice;
  // a user without a record has heard nothing and gives the empty set.
  std::set<std::string> Heard() {
    for (const auto& record : install_.Records()) {
      if (record.first != Z(kUser)) continue;
      std::istringstream words(record.second);
      return std::set<std::string>(std::istream_iterator<std::string>(words),
                                   std::istream_iterator<std::string>());
    }
    return {};
  }
  std::string ClaimsPath() const { return install_.dir() + "/Heraldix.claims.db"; }
  Installation install_;
};

// Every message is heard or unheard; the count names all unheard ones and
// the view shows the newest of them, at most 100.
void ExpectEveryMessageHeardOrWaiting(const std::vector<std::string>& messages,
                                      const std::set<std::string>& heard, const std::string& page,
                                      const std::string& when) {
  // Filled in the order of `messages`, oldest first, so the newest unheard ones are at its end.
  std::vector<std::string> unheard;
  for (const std::string& key : messages) {
    if (!heard.count(key)) unheard.push_back(key);
  }
  const std::vector<std::string> counts = Lines(page, "C.Unheard");
  // With nothing unheard the view leaves the count line out instead of saying "0", and the answer
  // comes from the NoSpeak template.
  if (unheard.empty()) {
    EXPECT_TRUE(counts.empty()) << when;
    EXPECT_EQ(page.substr(0, 6), "QUIET|") << when;
    return;
  }
  // Comparing the whole vector also proves that the count line occurs exactly once. A failed
  // ASSERT leaves this helper but not the test that called it.
  ASSERT_EQ(counts, std::vector<std::string>{std::to_string(unheard.size())}) << when;
  // The smaller of the two numbers keeps the start inside the vector: of 195 unheard messages the
  // last 100 are taken, of 40 all 40.
  std::vector<std::string> newest(unheard.end() - std::min<std::size_t>(unheard.size(), 100),
                                  unheard.end());
  // The page lists the newest first, the reverse of the order collected here.
  std::reverse(newest.begin(), newest.end());
  EXPECT_EQ(Lines(page, "C.Key"), newest) << when;
}

// Forty rounds of five use up the 200 messages exactly. Each round works from the answer to the
// previous POST without polling in between, so that answer must itself be a full and current view.
TEST_F(PageIncident, TwoHundredNewMessagesAcknowledgedFiveAtATimeAreAllReached) {
  const std::vector<std::string> messages = MessageKeys(200);
  LoadMessages(messages);
  RunResult view = Poll();
  ExpectEveryMessageHeardOrWaiting(messages, {}, view.out, "first view");
  for (int round = 1; round <= 40; ++round) {
    // As the start page does: the five oldest of what is shown.
    std::vector<std::string> shown = Lines(view.out, "C.Key");
    // Guards the iterator arithmetic below. The last round has just five messages left.
    ASSERT_GE(shown.size(), 5u) << "round " << round;
    // Rows run from newest to oldest, so the last five are the oldest shown. Round 1 shows
    // messages 199 to 100 and acknowledges 104 to 100; the next view then moves 99 to 95 up into
    // the free places, and so older ones come into sight.
    std::vector<std::string> batch(shown.end() - 5, shown.end());
    view = Post("ack=" + Joined(batch, "+"));
    ASSERT_EQ(view.exitCode, 0) << view.err;
    ExpectEveryMessageHeardOrWaiting(messages, Heard(), view.out,
                                     "after round " + std::to_string(round));
  }
  EXPECT_EQ(Heard().size(), 200u);
}

// The count must cover the whole store while rows, page size and marks stay bounded, both in the
// view that names keys and in the plain one.
TEST_F(PageIncident, AUserWhoHeardNothingOnAHugeStoreGetsABoundedPage) {
  const std::vector<std::string> messages = MessageKeys(100000);
  LoadMessages(messages);
  RunResult poll = Poll();
  ASSERT_EQ(poll.exitCode, 0) << poll.err;
  // The count is of all unheard messages, not of the 100 rows shown.
  EXPECT_EQ(Lines(poll.out, "C.Unheard"), std::vector<std::string>{"100000"});
  EXPECT_EQ(Lines(poll.out, "C.Key").size(), 100u);
  EXPECT_LT(poll.out.size(), 100u * 1000) << "100 rows, not 100,000";

  // The plain view shows and marks the newest 100, and says more are waiting.
  RunResult plain = Request({{"REQUEST_METHOD", "GET"}});
  // The poll before marked nothing, so this request starts from the full 100,000: it shows 100 and
  // reports the other 99,900 as waiting.
  EXPECT_LT(plain.out.size(), 100u * 1000);
  EXPECT_NE(plain.out.find("99900 more new notifications are waiting"), std::string::npos);
  const std::set<std::string> heard = Heard();
  // Only what was shown may be marked. If the 99,900 others were marked too, the user would lose
  // them unread.
  EXPECT_EQ(heard, std::set<std::string>(messages.end() - 100, messages.end()));
}

// Even "mark=yes" beside an acknowledgement must not mark the rows shown in the answer, and the
// answer must name keys without "mark=no" being asked for.
TEST_F(PageIncident, AnAcknowledgementMarksOnlyItsKeysWhateverTheViewAsked) {
  const std::vector<std::string> messages = MessageKeys(4);
  LoadMessages(messages, messages[0]);
  // The second pass acknowledges a key that is already in the list, so it also shows that
  // repeating an acknowledgement changes nothing.
  for (const char* marking : {"", "mark=yes&"}) {
    RunResult result = Post(std::string(marking) + "ack=" + messages[1]);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Heard(), (std::set<std::string>{messages[0], messages[1]})) << marking;
    EXPECT_EQ(Lines(result.out, "C.Key"), (std::vector<std::string>{messages[3], messages[2]}))
        << "the answer names keys: " << result.out;
  }
}

TEST_F(PageIncident, AnAcknowledgementIsStoredWhenNoTemplateCanBeRead) {
  const std::vector<std::string> messages = MessageKeys(3);
  LoadMessages(messages);
  ASSERT_EQ(std::remove((install_.dir() + "/Speak.templ").c_str()), 0);
  ASSERT_EQ(std::remove((install_.dir() + "/NoSpeak.templ").c_str()), 0);
  // The first and third keys are sent and the middle one is left out, so a list that marked
  // everything up to the newest key would be noticed.
  RunResult result = Post("mark=no&ack=" + messages[0] + "+" + messages[2]);
  // The user is told of the failure by the status, yet the acknowledgement must be in the store,
  // whatever happens to the page afterwards.
  EXPECT_EQ(result.out.substr(0, 34), "Status: 500 Internal Server Error\n") << result.out;
  EXPECT_EQ(Heard(), (std::set<std::string>{messages[0], messages[2]}));
}

TEST_F(PageIncident, AnyCgiRequestIsThePageEvenWithoutQueryOrBody) {
  LoadMessages(MessageKeys(2));
  // The order matters: the GET finds two new messages and marks them, so the POST that follows has
  // nothing new and answers from the other template.
  for (const char* method : {"GET", "POST"}) {
    // Calls Run directly, with neither QUERY_STRING nor CONTENT_LENGTH. REQUEST_METHOD is then
    // what tells a page request from a command line without arguments.
    RunResult result = install_.Run({}, {{"AUTH_USER", kUser}, {"REQUEST_METHOD", method}});
    EXPECT_EQ(result.exitCode, 0) << method << ": " << result.out << result.err;
    EXPECT_EQ(result.out.substr(0, 6), std::string(method) == "GET" ? "SPEAK|" : "QUIET|")
        << method << ": the plain view, which marked both on the GET";
  }
  EXPECT_EQ(Heard().size(), 2u);
}

TEST_F(PageIncident, MalformedAcknowledgementsAndClaimsAre400AndWriteNothing) {
  const std::vector<std::string> messages = MessageKeys(3);
  LoadMessages(messages, messages[0]);
  // The snapshot includes the user's seen list, so the comparison below notices a stray mark as
  // well as a changed message.
  const Records before = install_.Records();
  const std::string k1 = messages[1];
  const std::string k2 = messages[2];
  const struct {
    const char* name;
    Environment env;
    // A std::string, since one case carries a NUL inside the body. That case gives the length 9
    // explicitly, because a conversion from the bare literal would stop after "x=1".
    std::string body;
    // A piece of the error text. It shows that the request was refused for the intended reason and
    // not for some other fault in it.
    std::string says;
  } cases[] = {
      {"two ack fields", {}, "ack=" + k1 + "&ack=" + k2, "more than once"},
      {"two claim fields", {}, "claimer=desk0001&claim=" + k1 + "&claim=" + k2, "more than once"},
      {"two claimer fields", {}, "claimer=desk0001&claimer=desk0002&claim=" + k1, "more than once"},
      {"ack in query and body", {{"QUERY_STRING", "ack=" + k1}}, "ack=" + k2, "more than once"},
      {"a cut body", {{"CONTENT_LENGTH", "200"}}, "ack=" + k1, "Content-Length"},
      {"a raw line feed", {}, "ack=" + k1 + "\n+" + k2, "line feed"},
      {"a chunked body", {{"HTTP_TRANSFER_ENCODING", "chunked"}}, "ack=" + k1, "chunked"},
      {"a body without a length", {{"CONTENT_LENGTH", ""}}, "", "Content-Length"},
      // Read as a length (3, or 0 for -1), each would let x=1 make the
      // plain view that marks every new message.
      {"a negative length", {{"CONTENT_LENGTH", "-1"}}, "x=1", "Content-Length"},
      {"a length with a letter", {{"CONTENT_LENGTH", "3x"}}, "x=1", "Content-Length"},
      {"a length after a blank", {{"CONTENT_LENGTH", " 3"}}, "x=1", "Content-Length"},
      {"a lone %", {}, "ack=" + k1 + "%+" + k2, "hexadecimal"},
      {"% and one digit", {}, "ack=" + k1 + "%2", "hexadecimal"},
      {"a NUL before ack=", {}, std::string("x=1\0&ack=", 9) + k1, "NUL"},
      {"a comma between keys", {}, "ack=" + k1 + "%2C" + k2, "not a message key"},
      {"a short claimer", {}, "claimer=desk001&claim=" + k1, "8 to 64"},
      {"a claimer with a blank", {}, "claimer=desk+0001&claim=" + k1, "8 to 64"},
      {"a claim without a claimer", {}, "claim=" + k1, "needs a claimer"},
      {"a bad claim key", {}, "claimer=desk0001&claim=" + k1 + "x", "not a message key"},
      {"a claim by GET",
       {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "claimer=desk0001&claim=" + k1}},
       "",
       "POST"},
      {"two teamack fields", {}, "teamack=" + k1 + "&teamack=" + k2, "more than once"},
      {"a bad teamack key", {}, "teamack=" + k1 + "x", "not a message key"},
      {"teamack with a comma", {}, "teamack=" + k1 + "%2C" + k2, "not a message key"},
      {"teamack with a lone %", {}, "teamack=" + k1 + "%", "hexadecimal"},
  };
  for (const auto& c : cases) {
    Environment env = c.env;
    // Defaults go in after the case's own entries, and emplace does not replace those, so the GET
    // case stays a GET.
    env.emplace("REQUEST_METHOD", "POST");
    env.emplace("AUTH_USER", kUser);
    // Fills in the true length unless the case brings its own or is chunked. The cut body keeps
    // its 200 although far fewer bytes follow.
    if (!env.count("CONTENT_LENGTH") && !env.count("HTTP_TRANSFER_ENCODING") && !c.body.empty()) {
      env["CONTENT_LENGTH"] = std::to_string(c.body.size());
    }
    // "a body without a length" sends its bytes with no CONTENT_LENGTH at all.
    std::string body = c.body;
    // The empty CONTENT_LENGTH in the table merely keeps the step above from supplying one. Here
    // it is removed and the real body put in, because the table's body is empty.
    if (std::string(c.name) == "a body without a length") {
      env.erase("CONTENT_LENGTH");
      body = "ack=" + k1;
    }
    RunResult result = install_.Run({}, env, body);
    EXPECT_EQ(result.out.substr(0, 24), "Status: 400 Bad Request\n")
        << c.name << ": " << result.out;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << c.name << ": " << result.out;
    // Checked after each case, so a failure names the request that wrote and not a later one.
    EXPECT_EQ(install_.Records(), before) << c.name;
    EXPECT_FALSE(ReadWholeFile(ClaimsPath()).size()) << c.name << ": no claim stored";
  }
}

// The expressions match whatever the case of the letters: "disk full" finds "Disk FULL on db01"
// and "^backup" finds "Backup done", while "disk cleaned" matches neither. So two of the three
// messages are critical.
TEST_F(PageIncident, CriticalMessagesAreNamedInTheKeyNamingViewOnly) {
  Installation plainInstall;  // the same, without the setting
  for (Installation* each : {&install_, &plainInstall}) {
    each->WriteFile("Speak.templ", std::string("SPEAK|") + kProbe);
    each->WriteFile("NoSpeak.templ", std::string("QUIET|") + kProbe);
    each->LoadStore({{Z("1048161600"), Z("Disk FULL on db01")},
                     {Z("1048161601"), Z("Backup done")},
                     {Z("1048161602"), Z("disk cleaned")}});
  }
  install_.WriteRegistry(Installation::RegistryText(install_.dir()) +
                         "\"critical\"=\"disk full|^backup\"\n");
  RunResult poll = Poll();
  EXPECT_EQ(poll.err, "");
  // One contiguous text fixes the order of the header lines as well as their values. The newest
  // key is followed directly by its C.Speak line, which shows that an ordinary message gets no
  // C.Critical line. The 120 is the repeat time when no setting gives one.
  EXPECT_NE(poll.out.find("\tC.Play \"Announce\"\n"
                          "\tC.Limits \"newRows=100 heardRows=101 keysPerRequest=256 claimSeconds=90\"\n"
                          "\tC.Stamp \"0.0\"\n"
                          "\tC.Repeat \"120\"\n\tC.CriticalWaiting \"2\"\n"
                          "\tC.Unheard \"3\"\n"
                          "\tC.Key \"1048161602\"\n\tC.Speak"),
            std::string::npos)
      << poll.out;
  EXPECT_NE(poll.out.find("\tC.Key \"1048161601\"\n\tC.Critical \"1048161601\"\n\tC.Speak"),
            std::string::npos);
  EXPECT_NE(poll.out.find("\tC.Key \"1048161600\"\n\tC.Critical \"1048161600\"\n\tC.Speak"),
            std::string::npos);
  EXPECT_EQ(Lines(poll.out, "C.Critical").size(), 2u);

  // The plain page is byte for byte the page without the setting.
  const Environment plain = {{"AUTH_USER", kUser}, {"REQUEST_METHOD", "GET"}};
  // Both installations must still have all three messages unheard here. That holds because the
  // poll above marked nothing; otherwise the two pages would differ for that reason alone.
  RunResult marked = install_.Run({}, plain);
  RunResult unmarked = plainInstall.Run({}, plain);
  EXPECT_EQ(marked.out, unmarked.out);
  EXPECT_EQ(marked.out.find("C.Critical"), std::string::npos);
}

// An expression of at least `size` bytes of alternatives that never match,
// then `last`.
std::string LongExpression(std::size_t size, const std::string& last) {
  // Each alternative contains the length reached so far, which makes it differ from the others:
  // "never-seen-host-0|" is 18 characters long, so the next is "never-seen-host-18|". As each ends
  // in "|", `last` becomes one more alternative.
  std::string expression;
  while (expression.size() < size) expression += "never-seen-host-" + std::to_string(expression.size()) + "|";
  return expression + last;
}

// The one message loaded begins with "text", so a usable expression finds exactly one critical
// message. An expression that cannot be used turns the feature off, whereas a bad repeat or scope
// is reported and its default applies.
TEST_F(PageIncident, CriticalSettingsThatCannotBeUsedAreReported) {
  LoadMessages(MessageKeys(1));
  const struct {
    const char* name;
    std::string values;
    std::string err;
    // Serves for two checks: the expected C.Repeat values, and by its size the number of critical
    // messages. Empty means the feature is off; one value means on. The dwords are hexadecimal, so
    // 0a is 10 seconds, raised to 30, and 2d is 45.
    std::vector<std::string> repeat;
  } cases[] = {
      {"invalid expression",
       "\"critical\"=\"(text\"\n",
       "Could not read SOFTWARE\\Varnholt\\Heraldix\\critical: not a regular expression",
       {}},
      {"empty expression", "\"critical\"=\"\"\n", "", {}},
      {"repeat below the floor",
       "\"critical\"=\"text\"\n\"criticalrepeat\"=dword:0000000a\n",
       "SOFTWARE\\Varnholt\\Heraldix\\criticalrepeat is 10 seconds: raised to 30\n",
       {"30"}},
      {"repeat kept", "\"critical\"=\"text\"\n\"criticalrepeat\"=dword:0000002d\n", "", {"45"}},
      {"a 700-byte expression", "\"critical\"=\"" + LongExpression(700, "^text") + "\"\n", "", {"120"}},
      {"a back-reference",
       "\"critical\"=\"(text)\\\\1\"\n",
       "Could not read SOFTWARE\\Varnholt\\Heraldix\\critical: not a regular expression",
       {}},
      {"an unknown acknowledgement scope",
       "\"critical\"=\"text\"\n\"criticalack\"=\"everyone\"\n",
       "Could not read SOFTWARE\\Varnholt\\Heraldix\\criticalack: \"everyone\" is neither",
       {"120"}},
      {"repeat not a dword",
       "\"critical\"=\"text\"\n\"criticalrepeat\"=\"45\"\n",
       "Could not read SOFTWARE\\Varnholt\\Heraldix\\criticalrepeat\n",
       {"120"}},
  };
  for (const auto& c : cases) {
    // Writes the whole registry text anew for each case, so a setting of the previous case does
    // not linger.
    install_.WriteRegistry(Installation::RegistryText(install_.dir()) + c.values);
    RunResult poll = Poll();
    EXPECT_EQ(poll.exitCode, 0) << c.name;
    // Compares just the beginning, since details may follow the expected words. An empty
    // expectation would match anything, which is why the next check asks for complete silence in
    // those cases.
    EXPECT_EQ(poll.err.substr(0, c.err.size()), c.err) << c.name << ": " << poll.err;
    if (c.err.empty()) {
      EXPECT_EQ(poll.err, "") << c.name;
    }
    EXPECT_EQ(Lines(poll.out, "C.Repeat"), c.repeat) << c.name;
    EXPECT_EQ(Lines(poll.out, "C.Critical").size(), c.repeat.size()) << c.name;
  }
}

// The claims database as the db5.3 tools load it: key "<message> <list key>",
// value "<claimer> <expiry>", in key order.
void LoadClaims(const std::string& path, const Records& claims) {
  // In the text form that db5.3_load reads, a backslash starts an escape, so the one in
  // "CORP\jdoe" has to be doubled to arrive as a single one.
  auto escaped = [](const std::string& text) {
    std::string line;
    for (char c : text) line += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return line;
  };
  std::string text;
  // With -T the input is bare pairs of lines, a key and then its value, without a header. That is
  // why the type has to be given with -t.
  for (const auto& claim : claims)
    text += escaped(claim.first) + "\n" + escaped(claim.second) + "\n";
  const std::string load = path + ".txt";
  FILE* file = std::fopen(load.c_str(), "w");
  // A failed ASSERT ends this helper only; the calling test goes on with no claims loaded and
  // fails at its own checks.
  ASSERT_NE(file, nullptr);
  std::fputs(text.c_str(), file);
  std::fclose(file);
  // The single quotes protect blanks in the path but not a single quote in it, so the
  // installation's directory must not contain one.
  const std::string command = "db5.3_load -T -t btree -f '" + load + "' '" + path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::remove(load.c_str());
}

TEST_F(PageIncident, AClaimKeepsTheUsersOtherBrowsersFromTheMessageUntilItRunsOut) {
  const std::vector<std::string> messages = MessageKeys(4);
  LoadMessages(messages);
  // A claim's key is the message key, a blank and the user's name, without the trailing NUL of the
  // message store.
  const std::string user = std::string(" ") + kUser;
  // An expired claim of another browser and one that holds for years.
  LoadClaims(ClaimsPath(),
             {{messages[2] + user, "phone001 1000"}, {messages[3] + user, "phone001 9999999999"}});
  const Records store = install_.Records();

  // Claims four keys that each take a different course: the first is free, the second has an
  // expired claim, the third is held by the phone, and the last is no message in the store.
  RunResult desk = Post("claimer=desk0001&claim=" + messages[0] + "+" + messages[2] + "+" +
                        messages[3] + "+1048169999");
  ASSERT_EQ(desk.exitCode, 0) << desk.err;
  // Its own claims are not named; the one it could not take is.
  EXPECT_EQ(Lines(desk.out, "C.Claimed"), std::vector<std::string>{messages[3]}) << desk.out;
  EXPECT_EQ(Lines(desk.out, "C.Key").size(), 4u) << "a claim marks nothing";
  EXPECT_EQ(install_.Records(), store) << "the message store sees nothing new";

  const Records claims = DumpStore(ClaimsPath());
  // The dump is in key order, so the indexes below follow the age of the messages: the desk's two
  // claims and then the phone's.
  ASSERT_EQ(claims.size(), 3u) << "the expired claim was taken over, the unknown key ignored";
  EXPECT_EQ(claims[0].first, messages[0] + user);
  EXPECT_EQ(claims[1].first, messages[2] + user);
  // Compares the claimer with the blank after it and leaves out the expiry, which depends on the
  // clock at the time of the test.
  EXPECT_EQ(claims[1].second.substr(0, 9), "desk0001 ");
  EXPECT_EQ(claims[2].second, "phone001 9999999999") << "the first claimer keeps it";

  // Another browser skips the desk's claims; one without a claimer skips every claim.
  const struct {
    const char* query;
    // Keys appear newest first, like the rows. The second message is in none of the lists because
    // nobody claimed it. The desk's claims must still hold while these polls run; the view
    // announces 90 seconds for a claim.
    std::vector<std::string> claimed;
  } polls[] = {
      {"mark=no&claimer=phone001", {messages[2], messages[0]}},
      {"mark=no&claimer=desk0001", {messages[3]}},
      {"mark=no", {messages[3], messages[2], messages[0]}},
  };
  for (const auto& poll : polls) {
    EXPECT_EQ(Lines(Poll(poll.query).out, "C.Claimed"), poll.claimed) << poll.query;
  }
  // Another user's browsers are not kept from anything.
  RunResult other = install_.Run(
      {}, {{"AUTH_USER", "CORP\\anna"}, {"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "mark=no"}});
  EXPECT_TRUE(Lines(other.out, "C.Claimed").empty()) << other.out;
}

TEST_F(PageIncident, ExpiredClaimsAreDroppedWhenClaimsAreWritten) {
  const std::vector<std::string> messages = MessageKeys(3);
  LoadMessages(messages);
  const std::string user = std::string(" ") + kUser;
  // Two claims have run out, one of them another user's, and one is good for centuries. A blank
  // and the name follow the message key, so anna's claim sorts before jdoe's on the same message.
  LoadClaims(ClaimsPath(), {{messages[0] + user, "phone001 1000"},
                            {messages[1] + " CORP\\anna", "anna0001 2000"},
                            {messages[1] + user, "phone001 9999999999"}});
  RunResult view = Poll("mark=no&claimer=desk0001");
  // An expired claim is already ignored by a view, although it stays in the file until someone
  // writes.
  EXPECT_EQ(Lines(view.out, "C.Claimed"), std::vector<std::string>{messages[1]});
  EXPECT_EQ(DumpStore(ClaimsPath()).size(), 3u) << "a view writes no claim";

  Post("claimer=desk0001&claim=" + messages[2]);
  const Records claims = DumpStore(ClaimsPath());
  // Of the three claims both expired ones go, anna's included although jdoe made the request, and
  // the new one is added: 3 - 2 + 1 = 2.
  ASSERT_EQ(claims.size(), 2u);
  EXPECT_EQ(claims[0].first, messages[1] + user);
  EXPECT_EQ(claims[1].first, messages[2] + user);
}

TEST_F(PageIncident, AClaimsFileThatCannotBeUsedLeavesTheViewWithoutClaims) {
  const std::vector<std::string> messages = MessageKeys(2);
  LoadMessages(messages, messages[0]);
  // A link planted where the claims database belongs is refused, not followed.
  install_.WriteFile("elsewhere", "untouched");
  ASSERT_EQ(symlink((install_.dir() + "/elsewhere").c_str(), ClaimsPath().c_str()), 0);
  // Sends a claim and an acknowledgement in one request, to show that a failure of the first does
  // not take the second with it. As the other message was heard before, the stored acknowledgement
  // leaves nothing new, hence "QUIET|" below.
  RunResult result = Post("claimer=desk0001&claim=" + messages[1] + "&ack=" + messages[1]);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out.substr(0, 6), "QUIET|") << result.out;
  EXPECT_NE(result.err.find("Heraldix claims: "), std::string::npos) << result.err;
  EXPECT_EQ(Heard().size(), 2u) << "the acknowledgement is stored all the same";
  // The file behind the link must keep its content. Had the link been followed, a claims database
  // could have been written over it.
  EXPECT_EQ(install_.ReadFile("elsewhere"), "untouched");
}

}  // namespace

}  // namespace heraldix

namespace heraldix {

namespace {

const char kColleague[] = "CORP\\ann";
// The most older alarms a view names besides its newest rows, at least.
constexpr int kMaxAlarmsNamed = 100;

// Adds alarms and a second user to the fixture. A test first loads an incident, then calls
// UseSettings, which makes texts beginning with "critical:" count as critical.
class CriticalIncident : public PageIncident {
 protected:
  // Loads `critical` alarms, then `ordinary` newer messages, into an empty store.
  std::vector<std::string> LoadIncident(int critical, int ordinary) {
    // Some tests load several incidents in a loop, so what the previous round stored is deleted
    // first.
    install_.Run({"-delall"});
    const std::vector<std::string> keys = MessageKeys(critical + ordinary);
    Records records;
    for (int i = 0; i < critical + ordinary; ++i) {
      // The first `critical` keys are the oldest, so alarms have the indexes 0 to critical - 1 and
      // each ordinary message is newer than any of them.
      records.push_back({Z(keys[i]), Z((i < critical ? "CRITICAL: core down " : "text ") + keys[i])});
    }
    install_.LoadStore(records);
    return keys;
  }
  void UseSettings(const std::string& values) {
    // Replaces earlier settings, so a test must pass every extra value it wants in one call. The
    // expression is in small letters and still matches "CRITICAL:" in the texts.
    install_.WriteRegistry(Installation::RegistryText(install_.dir()) +
                           "\"critical\"=\"^critical:\"\n" + values);
  }
  RunResult PostAs(const std::string& user, const std::string& body) {
    return Request({{"AUTH_USER", user}, {"REQUEST_METHOD", "POST"}}, body);
  }
};

// The storm the feature is for: alarms first, then a flood of ordinary
// events. Every alarm is still named, up to a bound, and all are counted.
TEST_F(CriticalIncident, AlarmsBehindManyNewerUnheardMessagesAreNamed) {
  // The cases are one alarm out of reach of the newest 100 rows, more alarms than a view names,
  // and alarms that are among the newest rows anyway.
  const struct {
    int critical;
    int ordinary;
    std::size_t named;
  } cases[] = {{1, 150, 1}, {120, 150, 100}, {3, 40, 3}};
  for (const auto& c : cases) {
    const std::vector<std::string> keys = LoadIncident(c.critical, c.ordinary);
    UseSettings("");
    RunResult poll = Poll();
    const std::string name = std::to_string(c.critical) + " behind " + std::to_string(c.ordinary);
    EXPECT_EQ(poll.err, "") << name;
    // The count goes beyond what is named: in the second case it says 120 while 100 alarms are
    // listed.
    EXPECT_EQ(Lines(poll.out, "C.CriticalWaiting"), std::vector<std::string>{std::to_string(c.critical)})
        << name;
    EXPECT_EQ(Lines(poll.out, "C.Unheard"),
              std::vector<std::string>{std::to_string(c.critical + c.ordinary)})
        << name;
    const std::vector<std::string> named = Lines(poll.out, "C.Critical");
    ASSERT_EQ(named.size(), c.named) << name;
    // The newest alarms, each with its key line and its words.
    EXPECT_EQ(named.front(), keys[c.critical - 1]) << name;
    for (const std::string& key : named) {
      EXPECT_NE(poll.out.find("\tC.Key \"" + key + "\"\n\tC.Critical \"" + key + "\"\n\tC.Speak"),
                std::string::npos)
          << name << " " << key;
    }
    const std::vector<std::string> shown = Lines(poll.out, "C.Key");
    // With 100 or more ordinary messages the alarms all lie behind the newest 100 rows and come on
    // top of them: 100 + 1 for the first case, 100 + 100 for the second. In the third, all 43 rows
    // fit and no alarm is listed twice.
    EXPECT_EQ(shown.size(), std::min<std::size_t>(c.ordinary + c.critical, 100) +
                                (c.ordinary >= 100 ? c.named : 0))
        << name;
    // Read backwards the keys must rise, so alarms pulled forward still stand in their place by
    // age, after the newer rows.
    EXPECT_TRUE(std::is_sorted(shown.rbegin(), shown.rend())) << name << ": newest first";
    EXPECT_EQ(Heard(), std::set<std::string>()) << name << ": a view that names keys marks nothing";
  }
}

TEST_F(CriticalIncident, OnePersonsAcknowledgementEndsTheAlarmForTheTeam) {
  const std::vector<std::string> keys = LoadIncident(3, 150);
  UseSettings("");  // "team" is the default
  RunResult taken = PostAs(kColleague, "mark=no&teamack=" + keys[0]);
  EXPECT_EQ(taken.err, "");
  // The colleague still has 152 of the 153 messages unheard, so the answer comes from the Speak
  // template.
  EXPECT_EQ(taken.out.substr(0, 6), "SPEAK|") << taken.out.substr(0, 200);

  RunResult poll = Poll();
  EXPECT_EQ(Lines(poll.out, "C.CriticalWaiting"), std::vector<std::string>{"2"});
  // Taken alarms behind the flood are no longer pulled forward.
  EXPECT_EQ(Lines(poll.out, "C.Critical"), (std::vector<std::string>{keys[2], keys[1]}));
  // The taken alarm lies behind 150 newer messages. As it is not named any more, it has no row
  // that could carry a C.Acknowledged line.
  EXPECT_EQ(Lines(poll.out, "C.Acknowledged"), std::vector<std::string>{});
  EXPECT_EQ(Heard(), std::set<std::string>()) << "the colleague's acknowledgement is not this user's";
}

// Five messages all fit into the view, so here the taken alarm keeps its row and can say who took
// it. It stays critical but leaves the count of those waiting.
TEST_F(CriticalIncident, ATakenAlarmSaysWhoTookItAndWhen) {
  const std::vector<std::string> keys = LoadIncident(3, 2);
  UseSettings("");
  PostAs(kColleague, "mark=no&teamack=" + keys[0]);
  RunResult poll = Poll();
  const std::vector<std::string> acknowledged = Lines(poll.out, "C.Acknowledged");
  ASSERT_EQ(acknowledged.size(), 1u) << poll.out;
  EXPECT_EQ(acknowledged[0].substr(0, keys[0].size() + 1), keys[0] + " ");
  // The value is the key, the time and the login name, separated by blanks. The nine characters
  // compared are the blank and "CORP\ann"; the time in between depends on the clock and is left
  // out.
  EXPECT_EQ(acknowledged[0].substr(acknowledged[0].size() - 9), " CORP\\ann");
  EXPECT_EQ(Lines(poll.out, "C.CriticalWaiting"), std::vector<std::string>{"2"});
  EXPECT_EQ(Lines(poll.out, "C.Critical").size(), 3u) << "still critical, taken or not";

  // A login name can neither end the line's text nor the page's script block.
  PostAs("CORP\\x\"</script>&", "mark=no&teamack=" + keys[1]);
  poll = Poll();
  const std::vector<std::string> both = Lines(poll.out, "C.Acknowledged");
  ASSERT_EQ(both.size(), 2u) << poll.out;
  // Each of the characters ", <, > and & becomes a blank, so the name ends in two blanks,
  // "/script" and two more. Entry 0 is this one, because keys[1] is newer than keys[0] and rows
  // run newest first.
  EXPECT_EQ(both[0].substr(both[0].size() - 18), " CORP\\x  /script  ");
}

TEST_F(CriticalIncident, WithUserScopeEachPersonAcknowledgesForThemselves) {
  const std::vector<std::string> keys = LoadIncident(3, 2);
  // With this scope "teamack" writes to the sender's own seen list. The other user therefore still
  // counts three alarms waiting and the colleague two.
  UseSettings("\"criticalack\"=\"user\"\n");
  PostAs(kColleague, "mark=no&teamack=" + keys[0]);
  RunResult poll = Poll();
  EXPECT_EQ(Lines(poll.out, "C.Acknowledged"), std::vector<std::string>{});
  EXPECT_EQ(Lines(poll.out, "C.CriticalWaiting"), std::vector<std::string>{"3"});
  EXPECT_FALSE(ReadWholeFile(install_.dir() + "/Heraldix.acks.db").size()) << "nothing for the team";
  // The colleague heard it: it is in their own list, as "ack" would put it.
  RunResult theirs = Request({{"AUTH_USER", kColleague}, {"REQUEST_METHOD", "GET"},
                              {"QUERY_STRING", "mark=no"}});
  EXPECT_EQ(Lines(theirs.out, "C.CriticalWaiting"), std::vector<std::string>{"2"});
}

TEST_F(CriticalIncident, DeletingMessagesDropsTheirAcknowledgements) {
  const std::vector<std::string> keys = LoadIncident(3, 0);
  UseSettings("");
  PostAs(kColleague, "mark=no&teamack=" + keys[0] + "+" + keys[1]);
  const std::string acks = install_.dir() + "/Heraldix.acks.db";
  ASSERT_EQ(DumpStore(acks).size(), 2u) << "the fault to clear must be there";
  // The messages are from noon of 20 March 2003 and go with this command, so the day given is
  // itself included in what is deleted.
  RunResult deleted = install_.Run({"-delbefore", "03/20/2003"});
  EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
  EXPECT_EQ(DumpStore(acks).size(), 0u);
}

TEST_F(CriticalIncident, ATeamAcknowledgementOfAMissingMessageIsRefused) {
  const std::vector<std::string> keys = LoadIncident(1, 0);
  UseSettings("");
  // One key exists and one does not. The request is refused as a whole, so the valid key must not
  // be stored either, which the empty file below confirms.
  RunResult refused = PostAs(kColleague, "mark=no&teamack=" + keys[0] + "+1999999999");
  EXPECT_EQ(refused.out.substr(0, 21), "Status: 409 Conflict\n") << refused.out;
  EXPECT_FALSE(ReadWholeFile(install_.dir() + "/Heraldix.acks.db").size());
  // The key is a good one this time, so the 400 comes from the method: a team acknowledgement
  // changes state and is not accepted by GET.
  RunResult asGet = Request({{"AUTH_USER", kColleague}, {"REQUEST_METHOD", "GET"},
                             {"QUERY_STRING", "teamack=" + keys[0]}});
  EXPECT_EQ(asGet.out.substr(0, 24), "Status: 400 Bad Request\n") << asGet.out;
}

}  // namespace

}  // namespace heraldix

namespace heraldix {

namespace {

// One user's view as the model checks it: each new row's text, key, and
// whether it is named critical or acknowledged by the team.
struct SeenRow {
  std::string key;
  bool critical = false;
  bool acknowledged = false;
};

// Reads the page line by line as a small state machine: C.Key begins a row, C.Critical and
// C.Acknowledged set its flags, and C.Speak completes it and files it under its text. Two messages
// with the same text would fall into one entry, so the model numbers its texts.
std::map<std::string, SeenRow> NewRowsByText(const std::string& page) {
  std::map<std::string, SeenRow> rows;
  std::istringstream lines(page);
  SeenRow row;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open = line.find('"');
    if (open == std::string::npos) continue;
    // Takes what stands between the first and the last quote of the line, so a quote inside the
    // text does not cut it short.
    const std::string value = line.substr(open + 1, line.rfind('"') - open - 1);
    // rfind with position 0 tests for a prefix. The blank at the end of each name keeps
    // "C.CriticalWaiting" from being taken for "C.Critical".
    if (line.rfind("\tC.Key ", 0) == 0) {
      row = SeenRow{value};
    } else if (line.rfind("\tC.Critical ", 0) == 0) {
      row.critical = true;
    } else if (line.rfind("\tC.Acknowledged ", 0) == 0) {
      row.acknowledged = true;
    } else if (line.rfind("\tC.Speak ", 0) == 0 && !row.key.empty()) {
      // A C.Speak line without a key before it does not belong to a new row and is skipped.
      // Clearing `row` afterwards keeps the flags of one message from reaching the next.
      rows[value.substr(value.find(". ") + 2)] = row;
      row = SeenRow{};
    }
  }
  return rows;
}

// The rule, over a compressed day of floods, alarms and two people at work:
// every unheard alarm nobody has taken is counted and, while at most 100
// wait, shown and named; a taken one is named with who took it; an
// acknowledgement is only ever its sender's, a team acknowledgement everyone's.
TEST_F(CriticalIncident, ACompressedDayKeepsEveryAlarmInView) {
  // A fixed seed repeats the same day on each run with the same standard library, and the failure
  // messages name seed and step. The distribution's results may differ between libraries.
  const unsigned seed = 20261217;
  std::mt19937 random(seed);
  UseSettings("");
  const std::vector<std::string> users = {kUser, kColleague};
  std::vector<std::pair<std::string, bool>> messages;  // text, critical
  // What each user should have heard according to the model, kept apart from the store so that the
  // program's answers are checked against something independent.
  std::map<std::string, std::set<std::string>> heard;  // user: texts
  std::set<std::string> taken;                          // texts
  auto pick = [&random](std::size_t size) {
    // Gives 0 to size - 1. The size must be at least 1, as size - 1 would otherwise wrap around to
    // a huge bound.
    return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
  };
  for (int step = 0; step < 90; ++step) {
    // One draw decides the step: 0 to 34 is a burst of 1 to 15 events, 35 to 49 one alarm, 50 to
    // 69 a look followed by team acknowledgements, and 70 to 99 a look followed by ordinary ones.
    const std::size_t what = pick(100);
    if (what < 35) {
      for (std::size_t n = pick(15) + 1; n > 0; --n) {
        // The current number of messages goes into the text and makes it unique, which the sets
        // and the map keyed by text need.
        messages.push_back({"event " + std::to_string(messages.size()), false});
        install_.Run({"-addtext", messages.back().first});
      }
      continue;
    }
    if (what < 50) {
      messages.push_back({"CRITICAL: alarm " + std::to_string(messages.size()), true});
      install_.Run({"-addtext", messages.back().first});
      continue;
    }
    const std::string& user = users[pick(users.size())];
    RunResult poll = Request({{"AUTH_USER", user}, {"REQUEST_METHOD", "GET"},
                              {"QUERY_STRING", "mark=no"}});
    const std::map<std::string, SeenRow> rows = NewRowsByText(poll.out);
    int unheard = 0;
    int waiting = 0;
    for (const auto& [text, critical] : messages) {
      if (heard[user].count(text) != 0) continue;
      ++unheard;
      // Taken by anyone is enough to stop an alarm from waiting for everyone, while the unheard
      // count above depends on this user alone.
      if (critical && taken.count(text) == 0) ++waiting;
    }
    const std::string at = "seed " + std::to_string(seed) + ", step " + std::to_string(step);
    ASSERT_EQ(Lines(poll.out, "C.Unheard"),
              unheard > 0 ? std::vector<std::string>{std::to_string(unheard)}
                          : std::vector<std::string>{})
        << at;
    // Unlike C.Unheard, this line is there even for zero, as long as an expression for critical
    // messages is set.
    ASSERT_EQ(Lines(poll.out, "C.CriticalWaiting"),
              std::vector<std::string>{std::to_string(waiting)})
        << at;
    for (const auto& [text, critical] : messages) {
      const auto row = rows.find(text);
      if (row == rows.end()) {
        // A message may be missing from the view if it is ordinary, heard by this user or taken,
        // or if more than 100 alarms wait. An alarm that meets none of these must have a row.
        ASSERT_FALSE(critical && waiting <= kMaxAlarmsNamed && heard[user].count(text) == 0 &&
                     taken.count(text) == 0)
            << at << ": a waiting alarm is hidden: " << text;
        continue;
      }
      ASSERT_EQ(heard[user].count(text), 0u) << at << ": shown new although heard: " << text;
      ASSERT_EQ(row->second.critical, critical) << at << ": " << text;
      // Only an alarm can be taken, so an ordinary row with an acknowledgement is a failure even
      // if its text were in the set.
      ASSERT_EQ(row->second.acknowledged, critical && taken.count(text) != 0) << at << ": " << text;
    }
    // Then the person acts on what the view shows.
    std::vector<std::string> keys;
    std::vector<std::string> texts;
    const bool teamAck = what < 70;
    for (const auto& [text, row] : rows) {
      // Team acknowledgements go to alarms and the others to ordinary messages, each row with a
      // chance of one in three. The cap of 200 stays under the 256 keys per request that the view
      // announces.
      if (teamAck == row.critical && pick(3) == 0 && keys.size() < 200) {
        keys.push_back(row.key);
        texts.push_back(text);
      }
    }
    if (keys.empty()) continue;
    RunResult acked = Request({{"AUTH_USER", user}, {"REQUEST_METHOD", "POST"}},
                              std::string(teamAck ? "mark=no&teamack=" : "mark=no&ack=") +
                                  Joined(keys, "+"));
    ASSERT_EQ(acked.out.substr(0, 6), "SPEAK|") << at << ": " << acked.out.substr(0, 200);
    // Whoever acknowledges for the team has also heard the alarm themselves, so the texts enter
    // the sender's set in both cases.
    heard[user].insert(texts.begin(), texts.end());
    if (teamAck) taken.insert(texts.begin(), texts.end());
  }
  // These two guard the test itself: a seed or a change in the odds that produced no taken alarm,
  // or too few messages, would let the checks above pass without having tried much.
  EXPECT_GT(taken.size(), 0u) << "the day took alarms";
  EXPECT_GT(messages.size(), 200u) << "the day flooded the view";
}

}  // namespace

}  // namespace heraldix

namespace heraldix {

namespace {

// The team's acknowledgements are a side database like the claims: a FIFO
// or the store itself in their place is refused and named. A view goes on
// without them (the alarms repeat); an acknowledgement for the team is not
// reported stored: it answers 503, and the browser sends it again.
TEST_F(CriticalIncident, AFifoOrTheStoreInPlaceOfTheTeamAcknowledgementsIsRefused) {
  for (const bool fifo : {true, false}) {
    const std::string what = fifo ? "a FIFO" : "a hard link to the store";
    const std::vector<std::string> keys = LoadIncident(1, 0);
    UseSettings("");
    const std::string acks = install_.dir() + "/Heraldix.acks.db";
    // mkfifo and link both fail if the name exists, so anything left there has to go first.
    std::remove(acks.c_str());
    if (fifo) {
      ASSERT_EQ(mkfifo(acks.c_str(), 0660), 0);
    } else {
      // A hard link looks like any regular file, so its type does not give it away; what it shares
      // with the store is the file itself.
      ASSERT_EQ(link((install_.dir() + "/Heraldix.db").c_str(), acks.c_str()), 0);
    }
    const Records before = install_.Records();
    // Opening a FIFO to read normally blocks until someone writes to it. That the poll returns at
    // all is thus part of what is tested.
    RunResult poll = Poll();
    EXPECT_EQ(poll.exitCode, 0) << what;
    EXPECT_NE(poll.err.find("Heraldix.acks.db"), std::string::npos) << what << ": " << poll.err;
    // Without the team's acknowledgements nobody is known to have taken the alarm, so it must
    // still be named. Repeating it is better than keeping it quiet.
    EXPECT_EQ(Lines(poll.out, "C.Critical"), std::vector<std::string>{keys[0]}) << what;
    RunResult taken = PostAs(kColleague, "mark=no&teamack=" + keys[0]);
    EXPECT_EQ(taken.out.substr(0, 32), "Status: 503 Service Unavailable\n") << what << taken.out;
    EXPECT_NE(taken.err.find("Heraldix.acks.db"), std::string::npos) << what << ": " << taken.err;
    for (const auto& record : install_.Records()) {
      // User names here contain a backslash and message keys do not, so this picks the messages. A
      // seen list may change; a message may not.
      if (record.first.find('\\') == std::string::npos) {
        EXPECT_NE(std::find(before.begin(), before.end(), record), before.end())
            << what << ": a message changed";
      }
    }
    struct stat file {};
    // lstat looks at the name itself. The object must be neither removed nor replaced by a new
    // database, which the type check below confirms.
    ASSERT_EQ(lstat(acks.c_str(), &file), 0) << what << " is still there";
    EXPECT_EQ(fifo, S_ISFIFO(file.st_mode)) << what;
    std::remove(acks.c_str());
  }
}

}  // namespace

}  // namespace heraldix

namespace heraldix {

namespace {

// The view index beside the store only spares reading: through polls,
// acknowledgements for oneself and the team, events added, deletions and a
// seen list written by another tool, every poll answers what it answers with
// no index at all, and the index file is what makes the difference.
TEST_F(CriticalIncident, ThePollAnswersTheSameWithTheViewIndexAsWithout) {
  // Indexes 0 to 29 are alarms and 30 to 279 ordinary messages, so the alarms lie well behind the
  // newest 100 rows and need the index or a walk to be found.
  const std::vector<std::string> keys = LoadIncident(30, 250);
  UseSettings("");
  const std::string index = install_.dir() + "/Heraldix.views.db";
  auto indexExists = [&index] {
    struct stat file {};
    return stat(index.c_str(), &file) == 0;
  };
  // Polls twice (the first builds the index) and once without the index file.
  auto expectSameAnswers = [&](const std::string& when) {
    const RunResult first = Poll();
    const RunResult indexed = Poll();
    ASSERT_EQ(indexed.exitCode, 0) << when;
    EXPECT_EQ(indexed.err, "") << when;
    // Without this check the comparison would prove nothing: if no index were written, all three
    // polls would walk the store and agree.
    ASSERT_TRUE(indexExists()) << when << ": no index was written";
    std::remove(index.c_str());
    // This poll leaves a fresh index behind, so the next change in the test meets an index from
    // before it and has to notice that it is out of date.
    const RunResult walked = Poll();
    EXPECT_EQ(first.out, walked.out) << when;
    EXPECT_EQ(indexed.out, walked.out) << when;
  };
  expectSameAnswers("the first look");
  // The critical verdicts found after the lock was given back were kept.
  Poll();
  bool found = false;
  for (const auto& record : DumpStore(index)) {
    // In the view index the user's key has no trailing NUL, unlike in the message store.
    if (record.first != kUser) continue;
    found = true;
    EXPECT_EQ(record.second.find(":u"), std::string::npos) << "a verdict was not kept";
    // In the user's record each key is followed by its verdict: ":m" for the alarm at index 0 and
    // ":n" for the ordinary message at index 279.
    EXPECT_NE(record.second.find(keys[0] + ":m"), std::string::npos) << record.second.substr(0, 300);
    EXPECT_NE(record.second.find(keys[279] + ":n"), std::string::npos) << record.second.substr(0, 300);
  }
  EXPECT_TRUE(found) << "no record of the user in the view index";
  // Takes the newest message, one further down among the rows shown, and an alarm far behind them,
  // so the index must cope with gaps in several places.
  ASSERT_EQ(Post("ack=" + Joined({keys[279], keys[200], keys[3]}, "+")).exitCode, 0);
  expectSameAnswers("after an acknowledgement");
  ASSERT_EQ(PostAs(kColleague, "mark=no&teamack=" + keys[29]).exitCode, 0);
  expectSameAnswers("after the team's acknowledgement");
  install_.Add("CRITICAL: core down again");
  install_.Add("text after");
  expectSameAnswers("after two adds");
  ASSERT_EQ(install_.Run({"-delbefore", "03/20/2003"}).exitCode, 0);
  expectSameAnswers("after deleting the incident's messages");
  // Another tool writes the seen list of messages a quarter of an hour
  // apart, so that only the stamp of the list can tell.
  Records records = install_.Records();
  std::vector<std::string> spread;
  // Fifty keys 900 seconds apart reach over 44,100 seconds, about twelve hours.
  for (int i = 0; i < 50; ++i) spread.push_back(std::to_string(1048161600LL + 900LL * i));
  for (const std::string& key : spread) records.push_back({Z(key), Z("text " + key)});
  std::sort(records.begin(), records.end());
  install_.LoadStore(records);
  // Builds the index while the fifty messages are still unheard, so that it is out of date once
  // the list is written below.
  Poll();
  ASSERT_TRUE(indexExists());
  // Loads a single record, the user's list. The messages stay, as the count at the end shows.
  install_.LoadStore({{Z(kUser), Joined(spread, " ")}});
  const RunResult edited = Poll();
  std::remove(index.c_str());
  EXPECT_EQ(edited.out, Poll().out) << "after the seen list was written by another tool";
  // The list covers the fifty spread messages and the deletion took the incident's, so the alarm
  // and the text added before it remain: two. An index used without noticing the new list would
  // count more.
  EXPECT_EQ(Lines(edited.out, "C.Unheard"), std::vector<std::string>{"2"}) << edited.out;
}

// The store put in place of the view index (a hard link) is refused and
// named: the poll answers as without an index, and a deletion's clean-up of
// the index never truncates the store.
TEST_F(CriticalIncident, TheStoreInPlaceOfTheViewIndexIsRefused) {
  const std::vector<std::string> keys = LoadIncident(2, 20);
  UseSettings("");
  const std::string index = install_.dir() + "/Heraldix.views.db";
  // Gives the answer to compare with and creates the index file, which has to be removed before
  // the link can take its name.
  const RunResult walked = Poll();
  std::remove(index.c_str());
  ASSERT_EQ(link((install_.dir() + "/Heraldix.db").c_str(), index.c_str()), 0);
  const RunResult poll = Poll();
  EXPECT_EQ(poll.out, walked.out);
  EXPECT_NE(poll.err.find("Heraldix.views.db"), std::string::npos) << poll.err;
  // No message is as old as this, so nothing is to be deleted, but the command still turns to the
  // index and must name the file it refuses.
  const RunResult deletion = install_.Run({"-delbefore", "01/01/2000"});
  EXPECT_NE(deletion.err.find("Heraldix.views.db"), std::string::npos) << deletion.err;
  std::size_t messages = 0;
  // Adds 1 for each key without a backslash, that is for messages and not for users' lists. All 22
  // must still be there.
  for (const auto& record : install_.Records()) messages += record.first.find('\\') == std::string::npos;
  EXPECT_EQ(messages, keys.size()) << "the store lost messages";
}

}  // namespace

}  // namespace heraldix
