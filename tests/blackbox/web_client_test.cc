// A web client can never cost an event: a page request whose client sends its
// body slowly, never reads the answer, or announces a huge body must not keep
// a concurrent add from storing its message. The request is read before the
// store's lock is taken and the answer written after it is given back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

using Clock = std::chrono::steady_clock;

// An add takes milliseconds; one held up by the page would wait until the
// test lets the page go on, which it does only after the add has ended. The
// margin is for a loaded machine (sanitizers, tests in parallel).
constexpr std::chrono::seconds kPromptAdd(15);

std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

bool StillRunning(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

// Runs `-addtext text` with a time limit; returns how long it took, and fails
// the test unless it stored its message with exit code 0.
Clock::duration AddWhileThePageRuns(const Installation& installation, const std::string& text) {
  const auto started = Clock::now();
  RunResult added = installation.Run({"-addtext", text}, {}, "", std::chrono::seconds(30));
  const auto took = Clock::now() - started;
  EXPECT_FALSE(added.hung) << "the add waits for the page";
  EXPECT_EQ(added.exitCode, 0) << added.err;
  EXPECT_LT(took, kPromptAdd) << "the add waited for the page";
  return took;
}

// Reads `fd` to its end; kills `pid` when that takes longer than `limit`.
std::string ReadAnswer(int fd, pid_t pid, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
      text.append(buffer, count);
      continue;
    }
    if (count == 0) break;
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "the page never finished its answer";
      kill(pid, SIGKILL);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(fd);
  return text;
}

bool StoreHolds(const Installation& installation, const std::string& value) {
  for (const auto& record : installation.Records()) {
    if (record.second == Z(value)) return true;
  }
  return false;
}

class WebClient : public ::testing::Test {
 protected:
  void SetUp() override {
    install_.WriteFile("Speak.templ", "Content-Type: text/html\n\n$HDX::table END\n");
    install_.WriteFile("NoSpeak.templ", "Content-Type: text/html\n\nquiet END\n");
  }
  Environment Request(Environment env) const {
    env.emplace("AUTH_USER", "CORP\\jdoe");
    return env;
  }
  std::string SeenList() const {
    for (const auto& record : install_.Records()) {
      if (record.first == Z("CORP\\jdoe")) return record.second;
    }
    return "<none>";
  }
  Installation install_;
};

TEST_F(WebClient, ABodySentSlowlyDoesNotHoldUpAnAdd) {
  install_.LoadStore({{Z("10481616005"), Z("Disk full")}});
  int body = -1;
  const std::string form = "view=1&pad=" + std::string(40, 'p');
  pid_t page = install_.Start(
      {}, Request({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(form.size())}}),
      &body);
  // The client trickles its body: a few bytes, then a pause.
  ASSERT_EQ(write(body, form.data(), 5), 5);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  AddWhileThePageRuns(install_, "added during the slow body");
  EXPECT_TRUE(StillRunning(page)) << "the page must still be waiting for its body";
  EXPECT_TRUE(StoreHolds(install_, "added during the slow body"));

  ASSERT_EQ(write(body, form.data() + 5, form.size() - 5), static_cast<ssize_t>(form.size() - 5));
  close(body);
  EXPECT_EQ(Installation::Wait(page), 0);
  // The page was built once the body was in: it saw and marked the add too.
  const std::string seen = SeenList();
  EXPECT_EQ(seen.find("10481616005 "), 0u) << seen;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), ' '), 1) << seen;
}

TEST_F(WebClient, AnAnswerTheClientDoesNotReadDoesNotHoldUpAnAdd) {
  // New messages long enough for an answer far larger than a pipe holds.
  std::vector<std::pair<std::string, std::string>> records;
  for (int i = 0; i < 300; ++i) {
    records.push_back({Z(std::to_string(1048161600 + i)),
                       Z("message " + std::to_string(i) + std::string(2000, '.'))});
  }
  install_.LoadStore(records);
  int answer = -1;
  pid_t page = install_.Start({}, Request({{"QUERY_STRING", "view=1"}}), nullptr, &answer);
  // Wait until the page has filled the pipe: it is blocked writing its answer.
  int queued = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (queued < 65536 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ioctl(answer, FIONREAD, &queued);
  }
  ASSERT_GE(queued, 65536) << "the page never filled the pipe";
  AddWhileThePageRuns(install_, "added while the answer waits");
  EXPECT_TRUE(StillRunning(page)) << "the page must still be blocked on its answer";

  const std::string text = ReadAnswer(answer, page, std::chrono::seconds(20));
  EXPECT_EQ(Installation::Wait(page), 0);
  EXPECT_GT(text.size(), 100u * 2000) << "the page shows 100 of them";
  EXPECT_EQ(text.substr(text.size() - 4), "END\n") << "the whole answer arrived";
  EXPECT_EQ(text.find("added while the answer waits"), std::string::npos)
      << "the page was built before the add";
}

TEST_F(WebClient, AHugeBodyIsRefusedUnreadAndDoesNotHoldUpAnAdd) {
  install_.LoadStore({{Z("10481616005"), Z("Disk full")}});
  const auto before = install_.Records();
  static const struct {
    const char* name;
    const char* contentLength;
    const char* query;
  } cases[] = {
      {"100 MB body", "104857600", "view=1"},
      {"one byte over", "8187", "a=1&b=2"},  // 7 + 8187 > 8192
      {"length beyond any size", "99999999999999999999999", ""},
  };
  for (const auto& c : cases) {
    // The client announces the body but sends nothing: a run that read it
    // would wait for ever, holding whatever it holds.
    int body = -1;
    int answer = -1;
    pid_t page = install_.Start({}, Request({{"REQUEST_METHOD", "POST"},
                                             {"CONTENT_LENGTH", c.contentLength},
                                             {"QUERY_STRING", c.query}}),
                                &body, &answer);
    AddWhileThePageRuns(install_, std::string("added beside ") + c.name);
    const std::string text = ReadAnswer(answer, page, std::chrono::seconds(10));
    EXPECT_EQ(Installation::Wait(page), 0) << c.name;
    close(body);
    EXPECT_EQ(text.rfind("Status: 413 Payload Too Large\n", 0), 0u) << c.name << ": " << text;
    EXPECT_NE(text.find("more than 8192 bytes"), std::string::npos) << c.name << ": " << text;
  }
  EXPECT_EQ(SeenList(), "<none>") << "a refused request writes nothing";
  EXPECT_EQ(install_.Records().size(), before.size() + 3);
}

}  // namespace

}  // namespace heraldix
