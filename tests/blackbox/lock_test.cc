// The lock file that makes runs exclusive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/blackbox/installation.h"
#include "tests/blackbox/lock_holder.h"

namespace heraldix {

namespace {

using Clock = std::chrono::steady_clock;

bool StillRunning(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

// How many requests wait for byte 0 of the file at `path`, as /proc/locks
// lists them ("N: -> POSIX ADVISORY WRITE pid dev:inode start end").
int WaitersForFirstByte(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return 0;
  const std::string inode = ":" + std::to_string(file.st_ino);
  std::ifstream locks("/proc/locks");
  int waiters = 0;
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string id, arrow, kind, advisory, access, pid, where, start;
    fields >> id >> arrow >> kind >> advisory >> access >> pid >> where >> start;
    const bool onFile = where.size() > inode.size() &&
                        where.compare(where.size() - inode.size(), inode.size(), inode) == 0;
    if (arrow == "->" && onFile && start == "0") ++waiters;
  }
  return waiters;
}

template <typename Condition>
bool Eventually(Condition condition, std::chrono::seconds limit) {
  for (auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

TEST(Lock, ASecondRunWaitsAndProceedsPromptlyWhenTheFirstEnds) {
  Installation installation;
  installation.Run({"-list"});
  auto holder = std::make_unique<LockHolder>(installation.storePath() + ".lck");
  pid_t second = installation.Start({"-addtext", "after the first"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(StillRunning(second)) << "the second run must wait for the lock";
  EXPECT_TRUE(installation.Records().empty());

  auto released = Clock::now();
  holder.reset();
  EXPECT_EQ(Installation::Wait(second), 0);
  auto waited = Clock::now() - released;
  EXPECT_LT(waited, std::chrono::seconds(1));
  EXPECT_EQ(installation.Records().size(), 1u);
}

// -deflate does not touch the store: left at a terminal, it must not keep
// the lock while it reads, making every add give up after a minute.
TEST(Lock, DeflateNeitherTakesNorWaitsForTheLock) {
  Installation installation;
  installation.Run({"-list"});
  int input = -1;
  pid_t deflate = installation.Start({"-deflate"}, {}, &input);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto started = Clock::now();
  RunResult add = installation.Run({"-addtext", "not held up"}, {}, "", std::chrono::seconds(10));
  EXPECT_EQ(add.exitCode, 0) << add.err;
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
  EXPECT_TRUE(StillRunning(deflate)) << "still reading its input";
  close(input);
  EXPECT_EQ(Installation::Wait(deflate), 0);

  LockHolder holder(installation.storePath() + ".lck");
  RunResult held = installation.Run({"-deflate"}, {}, "text\n", std::chrono::seconds(10));
  EXPECT_EQ(held.exitCode, 0) << held.err;
  EXPECT_FALSE(installation.ReadFile("Zip.gz").empty());
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(fd);
  return text;
}

// Page views may hold the lock long; an event must not wait on them. A run
// that stores an event holds byte 1 of the lock file shared while it waits,
// and a page view that finds it so gives way for about a second before it
// takes its turn; only a shared lock counts.
TEST(Lock, APageViewGivesWayToAWaitingEventForAMomentThenAnswers) {
  Installation installation;
  installation.WriteFile("Speak.templ", "speak\n");
  installation.WriteFile("NoSpeak.templ", "quiet\n");
  installation.Add("an event");
  const std::string lockPath = installation.storePath() + ".lck";
  const Environment view = {{"QUERY_STRING", "x"}, {"AUTH_USER", "CORP\\jdoe"}};

  LockHolder lock(lockPath);
  pid_t add = installation.Start({"-addtext", "waiting event"});
  EXPECT_TRUE(Eventually([&] { return lock.HolderOf(1) == add; }, std::chrono::seconds(10)))
      << "a waiting add declares its intent on byte 1";
  lock.Release();
  EXPECT_EQ(Installation::Wait(add), 0);

  {
    LockHolder waitingEvent(lockPath, 1, F_RDLCK);
    const auto started = Clock::now();
    RunResult page = installation.Run({}, view, "", std::chrono::seconds(30));
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(900)) << "gave way first";
    EXPECT_EQ(page.exitCode, 0) << page.err;
    EXPECT_EQ(page.out.substr(0, 6), "speak\n") << "then took its turn";
    EXPECT_EQ(installation.Records().size(), 3u) << "the page's seen list";
  }
  LockHolder olderViewLooking(lockPath, 1, F_WRLCK);
  const auto started = Clock::now();
  RunResult page = installation.Run({}, view, "", std::chrono::seconds(30));
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(900)) << "no event waits";
  EXPECT_EQ(page.out, "quiet\n") << "all was heard";
}

// Page views that were already waiting for the lock when an incident began
// once kept their place ahead of its events, and in a storm adds gave up. Now
// the event goes first: of the views waiting, at most the one in its turn
// runs before it, and every view answers with a page.
TEST(Lock, AnEventGoesBeforeThePageViewsAlreadyWaiting) {
  Installation installation;
  installation.WriteFile("Speak.templ", "$HDX::table\n");
  installation.WriteFile("NoSpeak.templ", "$HDX::table\n");
  installation.Add("an event");
  const std::string lockPath = installation.storePath() + ".lck";
  constexpr int kViews = 10;

  LockHolder lock(lockPath);
  std::vector<pid_t> views;
  std::vector<int> outputs(kViews, -1);
  for (int i = 0; i < kViews; ++i) {
    views.push_back(installation.Start(
        {}, {{"QUERY_STRING", "x=1"}, {"AUTH_USER", "CORP\\viewer" + std::to_string(i)}}, nullptr,
        &outputs[i]));
  }
  ASSERT_TRUE(
      Eventually([&] { return WaitersForFirstByte(lockPath) >= 1; }, std::chrono::seconds(20)))
      << "the views wait for the lock before the event comes";
  std::this_thread::sleep_for(std::chrono::seconds(2));  // past their patience
  pid_t add = installation.Start({"-addtext", "the incident"});
  EXPECT_TRUE(Eventually([&] { return lock.HolderOf(1) == add; }, std::chrono::seconds(10)));
  auto released = Clock::now();
  lock.UnlockFirstByte();
  EXPECT_EQ(Installation::Wait(add), 0);
  EXPECT_LT(Clock::now() - released, std::chrono::seconds(5));
  int before = 0;
  for (int i = 0; i < kViews; ++i) {
    const std::string page = ReadAll(outputs[i]);
    EXPECT_NE(page.find("an event"), std::string::npos) << "view " << i << ": " << page;
    if (page.find("the incident") == std::string::npos) ++before;
    EXPECT_EQ(Installation::Wait(views[i]), 0) << "view " << i;
  }
  EXPECT_LE(before, 1) << "views that ran before the event";
  EXPECT_EQ(installation.Records().size(), 2u + kViews) << "the event and each view's seen list";
}

// A view that cannot get the lock within its budget answers 503 too: a bare
// exit would make the web server answer 500.
TEST(Lock, APageViewThatCannotGetTheLockAnswers503) {
  Installation installation;
  installation.Add("an event");
  const std::string lockPath = installation.storePath() + ".lck";
  LockHolder lock(lockPath);
  const auto started = Clock::now();
  RunResult page = installation.Run({}, {{"QUERY_STRING", "x"}, {"AUTH_USER", "CORP\\jdoe"}}, "",
                                    std::chrono::seconds(60));
  const auto waited = Clock::now() - started;
  EXPECT_EQ(page.exitCode, 0);
  EXPECT_EQ(page.out,
            "Status: 503 Service Unavailable\nRetry-After: 30\nContent-Type: text/plain; "
            "charset=utf-8\n\n"
            "The notification store is busy; ask again later.\n");
  EXPECT_EQ(page.err,
            "The file '" + lockPath + "' could not be locked. Resource temporarily unavailable\n");
  EXPECT_GE(waited, std::chrono::seconds(19)) << "the view's budget is 20 seconds";
  EXPECT_LT(waited, std::chrono::seconds(40));
}

// A listing blocked on a reader that does not read must not keep the lock
// while every add gives up after a minute: the output is written after the
// lock is given back.
TEST(Lock, AListingIntoAPipeNobodyReadsDoesNotHoldTheLock) {
  Installation installation;
  std::vector<std::pair<std::string, std::string>> records;
  for (int i = 0; i < 3000; ++i) {
    std::string key = std::to_string(1000000000 + i) + std::to_string(i % 1000);
    records.emplace_back(key + std::string(1, '\0'),
                         "stored message " + std::to_string(i) +
                             ": disk usage above threshold on host db01" + std::string(1, '\0'));
  }
  installation.LoadStore(records);
  RunResult before = installation.Run({"-list"});
  ASSERT_EQ(before.exitCode, 0) << before.err;
  ASSERT_GT(before.out.size(), 128u * 1024) << "more than a pipe holds";

  int output = -1;
  pid_t list = installation.Start({"-list"}, {}, nullptr, &output);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto started = Clock::now();
  RunResult add = installation.Run({"-addtext", "not held up"}, {}, "", std::chrono::seconds(10));
  EXPECT_EQ(add.exitCode, 0) << add.err;
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
  EXPECT_TRUE(StillRunning(list)) << "the listing is still blocked on its reader";

  std::string listed;
  char buffer[65536];
  for (ssize_t got; (got = read(output, buffer, sizeof buffer)) > 0;) listed.append(buffer, got);
  close(output);
  EXPECT_EQ(Installation::Wait(list), 0);
  EXPECT_EQ(listed, before.out) << "the same bytes as a listing written at once";
  EXPECT_EQ(installation.Records().size(), records.size() + 1);
}

TEST(Lock, GivesUpAfterAboutAMinuteWithExitCodeThree) {
  // A run started with SIGALRM blocked (a signal mask is inherited) never saw
  // its one-shot alarm and waited for ever. Both runs wait at the same time.
  Installation installation;
  const std::string lockPath = installation.storePath() + ".lck";
  LockHolder holder(lockPath);
  static const struct {
    const char* name;
    bool alarmBlocked;
  } cases[] = {{"plain", false}, {"started with SIGALRM blocked", true}};
  RunResult results[2];
  std::chrono::steady_clock::duration waited[2];
  std::vector<std::thread> runs;
  for (int i = 0; i < 2; ++i) {
    runs.emplace_back([&, i] {
      sigset_t alarm;
      sigemptyset(&alarm);
      sigaddset(&alarm, SIGALRM);
      if (cases[i].alarmBlocked) {
        pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
        sigset_t now;
        pthread_sigmask(SIG_BLOCK, nullptr, &now);
        EXPECT_TRUE(sigismember(&now, SIGALRM)) << "the run must start with SIGALRM blocked";
      }
      auto started = Clock::now();
      results[i] = installation.Run({"-addtext", "too late"}, {}, "", std::chrono::seconds(75));
      waited[i] = Clock::now() - started;
    });
  }
  for (std::thread& run : runs) run.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(results[i].hung) << cases[i].name;
    EXPECT_EQ(results[i].exitCode, 3) << cases[i].name;
    EXPECT_EQ(results[i].err,
              "The file '" + lockPath + "' could not be locked. Resource temporarily unavailable\n")
        << cases[i].name;
    EXPECT_GE(waited[i], std::chrono::seconds(59)) << cases[i].name;
    EXPECT_LT(waited[i], std::chrono::seconds(65)) << cases[i].name;
  }
  struct stat store {};
  EXPECT_NE(stat(installation.storePath().c_str(), &store), 0) << "the store is never opened";
}

TEST(Lock, ALockFileThatCannotBeOpenedEndsTheRun) {
  static const struct {
    const char* name;
    const char* rootDir;  // "@" stands for the installation directory
    const char* lockPath;
    const char* reason;
  } cases[] = {
      {"missing directory", "/nonexistent/heraldix", "/nonexistent/heraldix/Heraldix.db.lck",
       "No such file or directory"},
      {"trailing slash kept", "/nonexistent/", "/nonexistent//Heraldix.db.lck",
       "No such file or directory"},
      {"lock path is a directory", "@", "@/Heraldix.db.lck", "Is a directory"},
  };
  for (const auto& c : cases) {
    Installation installation;
    auto expand = [&](std::string text) {
      if (text[0] == '@') text = installation.dir() + text.substr(1);
      return text;
    };
    mkdir((installation.dir() + "/Heraldix.db.lck").c_str(), 0700);
    installation.WriteRegistry(Installation::RegistryText(expand(c.rootDir)));
    RunResult result = installation.Run({"-list"});
    EXPECT_EQ(result.exitCode, 3) << c.name;
    EXPECT_EQ(result.err,
              "The file '" + expand(c.lockPath) + "' was not opened. Error: " + c.reason + "\n")
        << c.name;
  }
}

}  // namespace

// A view held up after it took the lock (here a template that is a FIFO
// nobody writes) must not keep the lock until it is killed by hand while
// every add waits. It ends itself at its deadline, before the web server
// gives up on it (30 seconds as deploy/httpd.conf sets it), answers 503 and
// gives the lock back.
TEST(Lock, AViewHeldUpEndsItselfBeforeTheServersTimeOut) {
  Installation installation;
  installation.Add("an event");
  for (const char* name : {"Speak.templ", "NoSpeak.templ"}) {
    ASSERT_EQ(mkfifo((installation.dir() + "/" + name).c_str(), 0644), 0);
  }
  const std::string lockPath = installation.storePath() + ".lck";
  LockHolder observer(lockPath, 7, F_RDLCK);  // only looks at byte 0
  RunResult view;
  const auto start = Clock::now();
  std::thread run([&] {
    view = installation.Run({}, {{"REQUEST_METHOD", "GET"}, {"AUTH_USER", "CORP\\jdoe"}}, "",
                            std::chrono::seconds(90));
  });
  EXPECT_TRUE(Eventually([&] { return observer.HolderOf(0) != 0; }, std::chrono::seconds(20)))
      << "the view never held the lock";
  run.join();
  const auto took = Clock::now() - start;

  EXPECT_FALSE(view.hung);
  EXPECT_EQ(view.exitCode, 0);
  EXPECT_NE(view.err.find("outlived its 25 seconds"), std::string::npos) << view.err;
  EXPECT_EQ(view.out.substr(0, 33), "Status: 503 Service Unavailable\nR") << view.out;
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_EQ(observer.HolderOf(0), 0);
  struct stat info {};
  ASSERT_EQ(lstat((installation.dir() + "/Speak.templ").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the template the view waited on is still the FIFO";
  EXPECT_EQ(
      installation.Run({"-addtext", "after the view"}, {}, "", std::chrono::seconds(5)).exitCode,
      0);
}

}  // namespace heraldix
