// The page face: the notification page for the authenticated user, run as a
// CGI program with probe templates that print the page variables.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

// Runs the page as a CGI program in an installation filled by each test, then compares its output,
// exit code and error text, and the store afterwards. Most expected pages are put together by Page
// from the row, greeting and speech builders below, so a change to the page's markup belongs in
// those builders. A view with unheard messages takes Speak.templ and writes their keys to the
// user's seen list; one without takes NoSpeak.templ and leaves the list alone. Z adds the NUL that
// ends stored keys and message texts; the values of seen lists go without it.
std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

// The blank after each variable ends its name and is swallowed with it, so none stands before the
// bar in the output. Both probes start with a mark of exactly six characters, which Page and the
// tests cut off with substr(0, 6).
const char kSpeakProbe[] = "SPEAK|$HDX::refresh |$HDX::userinfo |$HDX::message |$HDX::table |\n";
const char kQuietProbe[] = "QUIET|$HDX::refresh |$HDX::userinfo |$HDX::message |$HDX::table |\n";

// Compared byte for byte, so the two blanks before the second cell matter; a grey row has none
// there.
std::string NewRow(const std::string& when, const std::string& text) {
  return "<tr>\n<td width=\"23%\"><!--mstheme--><font face=\"verdana, arial, helvetica\">" + when +
         "<!--mstheme--></font></td>\n  <td width=\"77%\"><!--mstheme--><font face=\"verdana, "
         "arial, helvetica\">" +
         text + "<!--mstheme--></font></td>\n</tr>\n\n";
}

// The grey background on both cells is what tells a heard message from a new one. The tests look
// for this markup to count heard rows.
std::string SeenRow(const std::string& when, const std::string& text) {
  return "<tr>\n<td width=\"23%\" bgcolor=\"#C0C0C0\"><!--mstheme--><font face=\"verdana, arial, "
         "helvetica\">" +
         when +
         "<!--mstheme--></font></td>\n<td width=\"77%\" "
         "bgcolor=\"#C0C0C0\"><!--mstheme--><font face=\"verdana, arial, helvetica\">" +
         text + "<!--mstheme--></font></td>\n</tr>\n\n";
}

// Spoken on quiet pages too, so the script part of a page is not empty even when there is no news.
std::string Greeting(const std::string& name, const std::string& domain) {
  return "\tC.Speak \"Hello " + name + " in domain " + domain + "!\"\n\tC.Play \"Announce\"\n";
}

// A plain view speaks without naming the message's key; C.Key lines come with the view asked for
// by mark=no.
std::string Spoken(const std::string& when, const std::string& text) {
  return "\tC.Speak \"" + when + ". " + text + "\"\n\tC.Speak \"\\pau=1000\\\"\n";
}

// Fills in the probe by hand: its six-character mark, then the four variables in template order.
// The refresh variable brings its own line feed, hence the bar at the start of a line. User,
// domain, script and rows go in as they are, so a caller must pass them already escaped or
// blanked.
std::string Page(const char* probe, int refresh, const std::string& user, const std::string& domain,
                 const std::string& script, const std::string& rows) {
  return std::string(probe).substr(0, 6) +
         "<meta http-equiv=refresh content=" + std::to_string(refresh) +
         ">\n|Notifications for user \"" + user + "\" in domain \"" + domain + "\"|" + script +
         "|" + rows + "|\n";
}

// Each test gets a fixture object of its own, and with it a new installation, so no seen list
// passes from one test to the next.
class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_.WriteFile("Speak.templ", kSpeakProbe);
    install_.WriteFile("NoSpeak.templ", kQuietProbe);
  }
  // emplace leaves an entry that is already there, so a test can pass its own QUERY_STRING in env
  // and the default view=1 gives way to it.
  RunResult View(const std::string& authUser, Environment env = {}) {
    env.emplace("QUERY_STRING", "view=1");
    env.emplace("AUTH_USER", authUser);
    return install_.Run({}, env);
  }
  std::string SeenList(const std::string& user) {
    for (const auto& record : install_.Records()) {
      if (record.first == Z(user)) return record.second;
    }
    return "<none>";
  }
  Installation install_;
};

// 2003/03/20 12:00:00 UTC and the seconds after it.
const std::vector<std::pair<std::string, std::string>> kThreeMessages = {
    {Z("10481616005"), Z("Disk full on db01")},
    {Z("1048161601"), Z("CPU hot : 98%")},
    {Z("1048161602250"), Z("Backup done")},
};

// A key is the seconds followed by the milliseconds without leading zeros: 10481616005 is second
// 1048161600 and 5 ms, shown as 12:00:00:005, while 1048161601 has no milliseconds and shows :000.
// Speech leaves the milliseconds out. The rows run newest first, the stored list oldest first.
TEST_F(PageTest, FirstVisitSpeaksEveryMessageNewestFirstAndRemembersThem) {
  install_.LoadStore(kThreeMessages);
  RunResult result = View("CORP\\jdoe");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            Page(kSpeakProbe, 10, "jdoe", "CORP",
                 Greeting("jdoe", "CORP") + Spoken("March 20th, 2003, 12:00:02", "Backup done") +
                     Spoken("March 20th, 2003, 12:00:01", "CPU hot : 98%") +
                     Spoken("March 20th, 2003, 12:00:00", "Disk full on db01"),
                 NewRow("2003/03/20 12:00:02:250", "Backup done") +
                     NewRow("2003/03/20 12:00:01:000", "CPU hot : 98%") +
                     NewRow("2003/03/20 12:00:00:005", "Disk full on db01")));
  EXPECT_EQ(SeenList("CORP\\jdoe"), "10481616005 1048161601 1048161602250");
}

// The stored list has stray blanks and is out of order, yet both keys must be recognised. With
// nothing new the record must stay byte for byte, so tidying alone is no reason to write.
TEST_F(PageTest, AnnouncedMessagesAreGreyAndSilentAndNothingIsWritten) {
  install_.LoadStore(
      {kThreeMessages[0], kThreeMessages[1], {Z("CORP\\jdoe"), " 1048161601  10481616005 "}});
  RunResult result = View("CORP\\jdoe");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, Page(kQuietProbe, 30, "jdoe", "CORP", Greeting("jdoe", "CORP"),
                             SeenRow("2003/03/20 12:00:01:000", "CPU hot : 98%") +
                                 SeenRow("2003/03/20 12:00:00:005", "Disk full on db01")));
  EXPECT_EQ(SeenList("CORP\\jdoe"), " 1048161601  10481616005 ") << "left as stored";
}

// The new message causes the rewrite: single blanks, and keys sorted as text, which puts 99 behind
// the long keys because '9' sorts after '1'. The 99 stays although no message has that key.
TEST_F(PageTest, NewAndSeenRowsInterleaveAndTheListIsRewrittenTidily) {
  install_.LoadStore({kThreeMessages[0],
                      kThreeMessages[1],
                      kThreeMessages[2],
                      {Z("CORP\\jdoe"), "1048161601  99 10481616005"}});
  RunResult result = View("CORP\\jdoe");
  EXPECT_EQ(result.out,
            Page(kSpeakProbe, 10, "jdoe", "CORP",
                 Greeting("jdoe", "CORP") + Spoken("March 20th, 2003, 12:00:02", "Backup done"),
                 NewRow("2003/03/20 12:00:02:250", "Backup done") +
                     SeenRow("2003/03/20 12:00:01:000", "CPU hot : 98%") +
                     SeenRow("2003/03/20 12:00:00:005", "Disk full on db01")));
  EXPECT_EQ(SeenList("CORP\\jdoe"), "10481616005 1048161601 1048161602250 99");
}

// Records the add would have cleaned, put in by another writer (the db5.3
// tools of the salvage path): none may add markup or break a speech line.
TEST_F(PageTest, RecordsFromOtherWritersAreEscapedInMarkupAndBlankedInSpeech) {
  // Markup turns the five characters & < > " ' into entities and leaves backslashes and line feeds
  // alone. Speech puts one blank for each character it cannot take, so "alert(1)>" becomes "alert
  // 1" and two blanks. The last case gives its length because a plain C string would end at the
  // inner NUL.
  static const struct {
    const char* name;
    std::string text;
    std::string cell;
    std::string spoken;
  } cases[] = {
      {"markup", "<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;",
       " img src=x onerror=alert 1  "},
      {"quotes", "a \"quoted\" word's end", "a &quot;quoted&quot; word&#39;s end",
       "a  quoted  word s end"},
      {"a fake pause tag", "wait\\pau=99999\\done", "wait\\pau=99999\\done", "wait pau=99999 done"},
      {"line feeds", "one\ntwo\r\n", "one\ntwo\r\n", "one two  "},
      {"the end of the script block", "</script>", "&lt;/script&gt;", " /script "},
      {"a NUL ends the text", std::string("shown\0hidden\"<", 13), "shown", "shown"},
  };
  // Every case uses the same key and user, so each needs its own installation; in a shared one the
  // second case would find the key already heard and get the quiet page.
  for (const auto& c : cases) {
    Installation installation;
    installation.WriteFile("Speak.templ", kSpeakProbe);
    installation.LoadStore({{Z("1048161601"), c.text + std::string(1, '\0')}});
    Environment env = {{"QUERY_STRING", "v=1"}, {"AUTH_USER", "CORP\\jdoe"}};
    RunResult result = installation.Run({}, env);
    EXPECT_EQ(result.out,
              Page(kSpeakProbe, 10, "jdoe", "CORP",
                   Greeting("jdoe", "CORP") + Spoken("March 20th, 2003, 12:00:01", c.spoken),
                   NewRow("2003/03/20 12:00:01:000", c.cell)))
        << c.name;
  }
}

// The store is empty, so this is the quiet page. The same name appears in two forms: with entities
// in the userinfo line, with blanks in the greeting.
TEST_F(PageTest, UserNamesAreEscapedInMarkupAndBlankedInSpeech) {
  RunResult result = View("C<b>\\j\"doe'");
  EXPECT_EQ(result.out,
            Page(kQuietProbe, 30, "j&quot;doe&#39;", "C&lt;b&gt;", Greeting("j doe ", "C b "), ""));
}

// Keys of deleted messages must not stay in every list for ever, rewritten
// by each view with news.
TEST_F(PageTest, AListWrittenBackDropsKeysOlderThanTheOldestMessage) {
  // The oldest message left is in second 1048161600, and keys of earlier seconds go:
  // 1048161500000, 1048161599 and 1048161599999. 1048161600005 is older than that message by 245
  // ms but stays, as whole seconds decide. 42 is too short to hold a time and stays too. The
  // unheard 1048161602 is what makes the view write the list at all.
  install_.LoadStore({{Z("1048161600250"), Z("oldest left")},
                      {Z("1048161602"), Z("newer")},
                      {Z("CORP\\jdoe"),
                       "1048161500000 1048161599 1048161599999 1048161600005 1048161600250 "
                       "42"}});
  RunResult result = View("CORP\\jdoe");
  EXPECT_EQ(result.out.substr(0, 6), "SPEAK|");
  EXPECT_EQ(SeenList("CORP\\jdoe"), "1048161600005 1048161600250 1048161602 42")
      << "same-second and short keys stay";
  RunResult list = install_.Run({"-list"});
  EXPECT_NE(list.out.find("CORP\\jdoe : 1048161600005 1048161600250 1048161602 42\n"),
            std::string::npos)
      << list.out;
}

// The order of the visits matters: a user's first visit speaks and a repeated one is quiet. A
// login without a domain is stored as jdoe\jdoe, so it does not share the list of CORP\jdoe and
// hears the message itself.
TEST_F(PageTest, EachUserHearsAMessageOnce) {
  install_.LoadStore({kThreeMessages[0]});
  static const struct {
    const char* authUser;
    const char* listKey;
    bool speaks;
  } visits[] = {
      {"CORP\\jdoe", "CORP\\jdoe", true}, {"CORP\\jdoe", "CORP\\jdoe", false},
      {"CORP\\anna", "CORP\\anna", true}, {"jdoe", "jdoe\\jdoe", true},
      {"A\\B\\c", "A\\B\\c", true},       {"123\\456", "123\\456", true},
      {"123\\456", "123\\456", false},
  };
  for (const auto& visit : visits) {
    RunResult result = View(visit.authUser);
    EXPECT_EQ(result.exitCode, 0) << visit.authUser;
    EXPECT_EQ(result.out.substr(0, 6), visit.speaks ? "SPEAK|" : "QUIET|") << visit.authUser;
    EXPECT_EQ(SeenList(visit.listKey), "10481616005") << visit.authUser;
  }
  RunResult list = install_.Run({"-list"});
  EXPECT_NE(list.out.find("123\\456 : 10481616005\n"), std::string::npos)
      << "a digit-only user is still a seen list: " << list.out;
}

// An unheard message below the newest 101 heard ones must not stay unshown for ever.
TEST_F(PageTest, AnOldUnheardMessageIsShownBesideTheNewest101GreyRows) {
  std::vector<std::pair<std::string, std::string>> records;
  std::string seen;
  // m0 to m149 are all heard. The 101 newest of them are m149 down to m49, so m48 is the first one
  // left out.
  for (int i = 0; i < 150; ++i) {
    std::string key = std::to_string(1048161610 + i);
    records.push_back({Z(key), Z("m" + std::to_string(i))});
    seen += (seen.empty() ? "" : " ") + key;
  }
  records.push_back({Z("1048161600"), Z("older and new")});
  records.push_back({Z("1048162000"), Z("newer and new")});
  records.push_back({Z("CORP\\jdoe"), seen});
  // This view must come first and write nothing; otherwise the plain view below would find both
  // messages heard and show the old one as a grey row or not at all.
  install_.LoadStore(records);
  // The view that names keys counts it (and marks nothing).
  RunResult result = View("CORP\\jdoe", {{"QUERY_STRING", "mark=no"}});
  EXPECT_NE(result.out.find("\tC.Unheard \"2\"\n\tC.Key \"1048162000\""), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\tC.Key \"1048161600\""), std::string::npos);

  result = View("CORP\\jdoe");
  // Both cells of a heard row are grey. Ending the pattern with the year makes it match the time
  // cell alone, so each row counts once.
  const std::string greyTimeCell =
      "bgcolor=\"#C0C0C0\"><!--mstheme--><font face=\"verdana, arial, helvetica\">2003";
  std::size_t grey = 0;
  for (std::size_t at = result.out.find(greyTimeCell); at != std::string::npos;
       at = result.out.find(greyTimeCell, at + 1)) {
    ++grey;
  }
  EXPECT_EQ(grey, 101u);
  EXPECT_NE(result.out.find("newer and new"), std::string::npos);
  EXPECT_NE(result.out.find(">m49<"), std::string::npos) << "the 101st grey row";
  EXPECT_EQ(result.out.find(">m48<"), std::string::npos) << "beyond the grey rows shown";
  // The angle brackets tie the search to the table cell. The spoken text comes earlier in the page
  // and would be found first without them.
  EXPECT_GT(result.out.find(">older and new<"), result.out.find(">m49<")) << "newest first";
  EXPECT_NE(result.out.find("12:00:00. older and new"), std::string::npos) << "and spoken";
  // The list is sorted, so the oldest key has to stand at its very start.
  EXPECT_EQ(SeenList("CORP\\jdoe").find("1048161600 "), 0u) << "and marked";
}

TEST_F(PageTest, AnonymousRequestsAreRefusedWithoutShowingTheEnvironment) {
  install_.LoadStore({kThreeMessages[0]});
  // An empty AUTH_USER and one that is not set at all must be refused alike; the null pointer
  // stands for the second.
  for (const char* authUser : std::vector<const char*>{"", nullptr}) {
    Environment env = {{"QUERY_STRING", "secret=1"}, {"SERVER_SECRET", "s3cr3t"}};
    if (authUser) env["AUTH_USER"] = authUser;
    RunResult result = install_.Run({}, env);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "") << "nothing of the environment reaches the client";
    EXPECT_EQ(result.err.rfind("The script must run without anonymous access. Change settings in "
                               "Internet Information Server for it.\n",
                               0),
              0u)
        << result.err;
    // The environment is listed in the error output, where the operator can read it, and must stay
    // out of the response.
    EXPECT_NE(result.err.find("SERVER_SECRET=s3cr3t<br>\n"), std::string::npos) << result.err;
  }
  EXPECT_EQ(install_.Records().size(), 1u);
}

TEST_F(PageTest, ContentLengthZeroChoosesThePageAndIgnoresTheCommandLine) {
  // CONTENT_LENGTH being set makes this a page request, even with the value 0 and a command on the
  // command line.
  RunResult result = install_.Run({"-delall"}, {{"CONTENT_LENGTH", "0"}});
  EXPECT_EQ(result.exitCode, 1) << "anonymous page request, not -delall";
  install_.LoadStore({kThreeMessages[0]});
  result = install_.Run({"-delall"}, {{"CONTENT_LENGTH", "0"}, {"AUTH_USER", "CORP\\x"}});
  EXPECT_EQ(result.exitCode, 0);
  // The speaking page also shows that -delall did not run: had it emptied the store, there would
  // be nothing new to speak.
  EXPECT_EQ(result.out.substr(0, 6), "SPEAK|");
}

// A missing template must not leave its error line without a header (the
// server answers 500) after the seen list was written: nobody heard them.
TEST_F(PageTest, AMissingTemplateAnswers500AndMarksNothing) {
  install_.LoadStore({kThreeMessages[0]});
  // SetUp has already written the template, so it is taken away here. The unheard message makes
  // the page ask for this one and not for NoSpeak.templ.
  std::remove((install_.dir() + "/Speak.templ").c_str());
  RunResult result = View("CORP\\jdoe");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "Status: 500 Internal Server Error\nContent-Type: text/plain; charset=utf-8\n\n"
                        "Fehler beim Lesen der Datei \"" +
                            install_.dir() + "/Speak.templ\"\n");
  // This holds because the template is read before the list is written. In the other order the
  // message would count as heard though no page ever spoke it.
  EXPECT_EQ(SeenList("CORP\\jdoe"), "<none>") << "the message was never heard";
  install_.WriteFile("Speak.templ", kSpeakProbe);
  EXPECT_EQ(View("CORP\\jdoe").out.substr(0, 6), "SPEAK|") << "still new on the next view";
}

TEST_F(PageTest, TemplatesComeFromTemplatedirWhenTheRegistryNamesOne) {
  // A folder of its own, written with Windows line ends, beside an unused pair in rootdir.
  const std::string templates = install_.dir() + "/templates";
  ASSERT_EQ(mkdir(templates.c_str(), 0755), 0);
  // Without messages the quiet template is enough. The pair in rootdir would answer with "QUIET|",
  // so the output shows which folder was read, and that CR LF comes out as a bare LF.
  install_.WriteFile("templates/NoSpeak.templ", "<p>$HDX::userinfo </p>\r\nend\r\n");
  install_.WriteRegistry(Installation::RegistryText(install_.dir()) + "\"templatedir\"=\"" +
                         templates + "\"\n");
  RunResult result = View("CORP\\jdoe");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "<p>Notifications for user \"jdoe\" in domain \"CORP\"</p>\nend\n");
}

TEST_F(PageTest, FormFieldsCannotReplacePageVariablesAndTheResponseEndsAtANul) {
  // The length is given so that the NUL gets into the file; a plain C string would stop before it.
  // The response ends with the A in front of it.
  install_.WriteFile("NoSpeak.templ",
                     std::string("$HDX::userinfo |$HDX__table |$form \nA\0B\n", 38));
  // The field HDX::table is reachable only as $HDX__table, so a request cannot set a name that
  // page variables use. The value %41%2B is decoded to "A+".
  RunResult result = View("CORP\\jdoe", {{"QUERY_STRING", "HDX::table=evil&form=%41%2B"}});
  EXPECT_EQ(result.out, "Notifications for user \"jdoe\" in domain \"CORP\"|evil|A+\nA");
}

TEST_F(PageTest, RefreshIntervalsComeFromTheRegistryBetweenFiveSecondsAndADay) {
  // A negative interval written as it stands never reloads the page; a huge
  // one wraps the browser's timer to no pause at all.
  install_.WriteRegistry(Installation::RegistryText(install_.dir(), -5, 0x7fffffff));
  install_.LoadStore({kThreeMessages[0]});
  // The first view speaks and takes its interval from browserwait2; the second is quiet and takes
  // browserwait1. Both values are checked on every view, so the quiet one reports both
  // corrections.
  RunResult speaking = View("CORP\\a");
  EXPECT_NE(speaking.out.find("content=86400>\n"), std::string::npos);
  RunResult quiet = View("CORP\\a");
  EXPECT_NE(quiet.out.find("content=5>\n"), std::string::npos) << quiet.out;
  EXPECT_EQ(quiet.err,
            "SOFTWARE\\Varnholt\\Heraldix\\browserwait1 is -5 seconds: raised to 5\n"
            "SOFTWARE\\Varnholt\\Heraldix\\browserwait2 is 2147483647 seconds: lowered to 86400\n");
  // A day itself is kept as it is.
  install_.WriteRegistry(Installation::RegistryText(install_.dir(), 86400, 86401));
  quiet = View("CORP\\a");
  EXPECT_NE(quiet.out.find("content=86400>\n"), std::string::npos) << quiet.out;
  EXPECT_EQ(quiet.err,
            "SOFTWARE\\Varnholt\\Heraldix\\browserwait2 is 86401 seconds: lowered to 86400\n");
}

// A store that cannot be read must not give a calm page ("no notifications").
TEST_F(PageTest, AStoreThatCannotBeReadAnswers503) {
  // Filled with bytes that are no database. The page must report the failure and also leave the
  // file as it is, not replace it with an empty store.
  install_.WriteFile("Heraldix.db", std::string(4096, 'z'));
  RunResult result = View("CORP\\jdoe");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out.rfind("Status: 503 Service Unavailable\n", 0), 0u) << result.out;
  EXPECT_NE(result.out.find("The notification store cannot be read"), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("Heraldix DB: "), std::string::npos);
  EXPECT_EQ(install_.ReadFile("Heraldix.db"), std::string(4096, 'z'));
}

// The page of a plain view is the one the program has always written: the
// files hold its answers to a first and a second view, recorded before the
// view that marks nothing and acknowledgements were added.
TEST(PlainView, IsTheSamePageAsEver) {
  const std::string golden = HERALDIX_GOLDEN_DIR;
  // An empty method and a POST without an acknowledgement must give the same page as GET. Each
  // method needs a new installation because the first view changes the seen list.
  for (const char* method : {"GET", "", "POST"}) {
    Installation install;
    install.WriteFile("Speak.templ", ReadWholeFile(golden + "/Speak.templ"));
    install.WriteFile("NoSpeak.templ", ReadWholeFile(golden + "/NoSpeak.templ"));
    install.LoadStore({kThreeMessages[0], kThreeMessages[1], kThreeMessages[2],
                       {Z("1734339296045"), Z("Queue length 7 on mq02")},
                       {Z("CORP\\jdoe"), "1048161601"}});
    const Environment request = {{"QUERY_STRING", "view=1&form=x%41"},
                                 {"REQUEST_METHOD", method},
                                 {"AUTH_USER", "CORP\\jdoe"}};
    EXPECT_EQ(install.Run({}, request).out, ReadWholeFile(golden + "/plain_view_first.txt"))
        << method;
    // back() is the user's list because records come in key order and the letters of CORP sort
    // after the digits of message keys.
    EXPECT_EQ(install.Records().back(),
              std::make_pair(Z("CORP\\jdoe"),
                             std::string("10481616005 1048161601 1048161602250 1734339296045")))
        << method;
    // The same request once more: all four messages are now heard, so the recorded answer is the
    // quiet page.
    EXPECT_EQ(install.Run({}, request).out, ReadWholeFile(golden + "/plain_view_again.txt"))
        << method;
  }
}

TEST_F(PageTest, ARequestWaitsForARunThatHoldsTheLock) {
  install_.LoadStore({kThreeMessages[0]});
  // The lock as a run holds it: an fcntl lock on byte 0 of the lock file.
  int holder = open((install_.storePath() + ".lck").c_str(), O_RDWR | O_CREAT, 0600);
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_len = 1;
  ASSERT_EQ(fcntl(holder, F_SETLK, &region), 0);
  pid_t page = install_.Start({}, {{"QUERY_STRING", "x"}, {"AUTH_USER", "CORP\\jdoe"}});
  // Long enough for a page that ignored the lock to finish and write its list, which the next
  // check would then see.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(SeenList("CORP\\jdoe"), "<none>") << "the page has not run yet";
  // Closing the descriptor releases the lock, and the waiting page goes on. Wait must come before
  // the list is read again, or the page might not have written it yet.
  close(holder);
  EXPECT_EQ(Installation::Wait(page), 0);
  EXPECT_EQ(SeenList("CORP\\jdoe"), "10481616005");
}

}  // namespace

}  // namespace heraldix
