// A view that waits for a change ("mark=no&wait=STAMP"): it answers as soon
// as the store changed for its user since the view that named STAMP, with
// "204 No Content" when nothing changed within its bound, at once when its
// stamp is already old or when as many views wait as may; it never holds the
// store, so adds go on meanwhile.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <regex>
#include <string>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

using std::chrono::seconds;

const char kProbe[] = "$HDX::message |$HDX::table \n";

// Longer than any answer that does not wait, far shorter than the wait.
constexpr auto kAtOnce = std::chrono::milliseconds(8000);

class PageWait : public ::testing::Test {
 protected:
  void SetUp() override {
    install_.WriteFile("Speak.templ", std::string("SPEAK|") + kProbe);
    install_.WriteFile("NoSpeak.templ", std::string("QUIET|") + kProbe);
    install_.Add("first event");
  }
  RunResult View(const std::string& user, const std::string& query,
                 std::chrono::milliseconds limit = std::chrono::milliseconds::zero(),
                 const std::string& body = "") {
    Environment env = {{"AUTH_USER", "CORP\\" + user},
                       {"REQUEST_METHOD", body.empty() ? "GET" : "POST"},
                       {"QUERY_STRING", query}};
    if (!body.empty()) env["CONTENT_LENGTH"] = std::to_string(body.size());
    return install_.Run({}, env, body, limit);
  }
  // The stamp a view that marks nothing names.
  std::string StampOf(const RunResult& view) {
    std::smatch match;
    const std::regex stamp("\tC\\.Stamp \"([0-9]+\\.[0-9]+)\"\n");
    return std::regex_search(view.out, match, stamp) ? match[1].str() : "<none>";
  }
  std::future<RunResult> StartWaiting(const std::string& user, const std::string& stamp) {
    return std::async(std::launch::async,
                      [this, user, stamp] { return View(user, "mark=no&wait=" + stamp); });
  }
  static bool StillWaiting(std::future<RunResult>& waiting) {
    return waiting.wait_for(seconds(1)) == std::future_status::timeout;
  }
  Installation install_;
};

TEST_F(PageWait, AnAddWakesTheWaitingViewWhichShowsIt) {
  const std::string stamp = StampOf(View("jdoe", "mark=no"));
  ASSERT_NE(stamp, "<none>");
  std::future<RunResult> waiting = StartWaiting("jdoe", stamp);
  ASSERT_TRUE(StillWaiting(waiting)) << "answered before anything changed";
  // The waiting view holds no lock: the add is not held up.
  RunResult add = install_.Run({"-addtext", "second event"}, {}, "", kAtOnce);
  EXPECT_EQ(add.exitCode, 0) << add.err;
  RunResult woken = waiting.get();
  EXPECT_NE(woken.out.find("second event"), std::string::npos) << woken.out;
  EXPECT_NE(StampOf(woken), stamp);
  EXPECT_EQ(woken.err, "");
}

TEST_F(PageWait, AnOldStampIsAnsweredAtOnce) {
  const std::string stamp = StampOf(View("jdoe", "mark=no"));
  install_.Add("second event");
  RunResult view = View("jdoe", "mark=no&wait=" + stamp, kAtOnce);
  EXPECT_FALSE(view.hung);
  EXPECT_NE(view.out.find("second event"), std::string::npos) << view.out;
}

TEST_F(PageWait, TheUsersOwnChangesWakeItsWaitingViewAndAnotherUsersDoNot) {
  const RunResult first = View("jdoe", "mark=no");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(first.out, match, std::regex("C\\.Key \"([0-9]+)\"")));
  const std::string key = match[1].str();
  std::future<RunResult> waiting = StartWaiting("jdoe", StampOf(first));
  ASSERT_TRUE(StillWaiting(waiting));
  // Another user's acknowledgement changes nothing of jdoe's page...
  ASSERT_EQ(View("anna", "", kAtOnce, "mark=no&ack=" + key).out.substr(0, 6), "QUIET|");
  EXPECT_TRUE(StillWaiting(waiting)) << "woken by another user's acknowledgement";
  // ...jdoe's own, from another browser, does.
  ASSERT_EQ(View("jdoe", "", kAtOnce, "mark=no&ack=" + key).out.substr(0, 6), "QUIET|");
  EXPECT_EQ(waiting.get().out.substr(0, 6), "QUIET|") << "the view after the acknowledgement";
}

TEST_F(PageWait, WhenNothingChangesTheViewSaysSoAfterItsBoundWithoutAPage) {
  RunResult nothing = View("jdoe", "mark=no&wait=" + StampOf(View("jdoe", "mark=no")));
  EXPECT_EQ(nothing.out.rfind("Status: 204 No Content\n", 0), 0u) << nothing.out;
  EXPECT_EQ(nothing.out.find("C.Speak"), std::string::npos);
  EXPECT_EQ(nothing.err, "");
}

TEST_F(PageWait, PastTheServersBoundAViewAnswersAtOnceAndSaysSo) {
  install_.WriteRegistry(Installation::RegistryText(install_.dir()) +
                         "\"waitingviews\"=dword:00000001\n");
  const std::string stamp = StampOf(View("jdoe", "mark=no"));
  std::future<RunResult> waiting = StartWaiting("jdoe", stamp);
  ASSERT_TRUE(StillWaiting(waiting));
  RunResult second = View("anna", "mark=no&wait=" + stamp, kAtOnce);
  EXPECT_FALSE(second.hung);
  EXPECT_EQ(second.out.substr(0, 20), "Heraldix-Wait: full\n") << second.out;
  EXPECT_NE(second.out.find("first event"), std::string::npos);
  install_.Add("second event");
  EXPECT_NE(waiting.get().out.find("second event"), std::string::npos);

  // With no waiting at all, every view answers at once.
  install_.WriteRegistry(Installation::RegistryText(install_.dir()) +
                         "\"waitingviews\"=dword:00000000\n");
  RunResult none = View("jdoe", "mark=no&wait=" + StampOf(View("jdoe", "mark=no")), kAtOnce);
  EXPECT_FALSE(none.hung);
  EXPECT_EQ(none.out.substr(0, 20), "Heraldix-Wait: full\n");
}

TEST_F(PageWait, AStampThatIsNoneIsRefused) {
  for (const char* query : {"mark=no&wait=1", "mark=no&wait=1.", "mark=no&wait=.1",
                            "mark=no&wait=a.b", "mark=no&wait=1.2.3", "mark=no&wait=-1.0",
                            "mark=no&wait=+1.0", "mark=no&wait=1.0&wait=1.0",
                            "mark=no&wait=123456789012345678901.0"}) {
    RunResult view = View("jdoe", query, kAtOnce);
    EXPECT_NE(view.out.find("Status: 400 Bad Request"), std::string::npos) << query;
    EXPECT_NE(view.out.find("\"wait\""), std::string::npos) << query;
  }
}

TEST_F(PageWait, APlantedSignalFileNeitherStopsAnAddNorHoldsAView) {
  const std::string signal = install_.dir() + "/Heraldix.changes";
  const std::string elsewhere = install_.dir() + "/elsewhere";
  for (const bool fifo : {false, true}) {
    unlink(signal.c_str());
    ASSERT_EQ(fifo ? mkfifo(signal.c_str(), 0660) : symlink(elsewhere.c_str(), signal.c_str()), 0);
    RunResult add = install_.Run({"-addtext", fifo ? "beside a fifo" : "beside a link"}, {}, "",
                                 kAtOnce);
    EXPECT_EQ(add.exitCode, 0) << add.err;
    EXPECT_NE(add.err.find("Heraldix.changes"), std::string::npos) << "the failure is named";
    struct stat target {};
    EXPECT_NE(lstat(elsewhere.c_str(), &target), 0) << "nothing written through the link";
    // A waiting view that cannot watch the signal looks at once.
    RunResult view = View("jdoe", "mark=no&wait=0.0", kAtOnce);
    EXPECT_FALSE(view.hung);
    EXPECT_NE(view.out.find(fifo ? "beside a fifo" : "beside a link"), std::string::npos);
  }
}

}  // namespace

}  // namespace heraldix
