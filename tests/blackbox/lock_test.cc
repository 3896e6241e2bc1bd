// The lock file that makes runs exclusive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

using Clock = std::chrono::steady_clock;

// Holds a byte of the lock file from this test process: by default the
// program's lock (an exclusive fcntl lock on byte 0).
class LockHolder {
 public:
  explicit LockHolder(const std::string& lockPath, off_t byte = 0, short type = F_WRLCK) {
    fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = byte;
    region.l_len = 1;
    EXPECT_EQ(fcntl(fd_, F_SETLK, &region), 0);
  }
  ~LockHolder() { Release(); }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // The process that holds byte `byte` in a way that keeps an exclusive lock
  // out; 0 when none does. (Asked through this descriptor: closing any other
  // of this process's descriptors of the file would drop the lock held here.)
  pid_t HolderOf(off_t byte) const {
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = byte;
    region.l_len = 1;
    if (fcntl(fd_, F_GETLK, &region) != 0 || region.l_type == F_UNLCK) return 0;
    return region.l_pid;
  }

 private:
  int fd_ = -1;
};

bool StillRunning(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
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

// -deflate does not touch the store: left at a terminal, it once kept the
// lock while it read, and every add gave up after a minute.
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

// Page views may hold the lock long; an event must never wait on them. A run
// that stores an event holds byte 1 of the lock file while it waits, and a
// page view does not compete for the lock while anyone holds that byte.
TEST(Lock, APageViewYieldsToRunsThatStoreEvents) {
  Installation installation;
  installation.WriteFile("Speak.templ", "speak\n");
  installation.Add("an event");
  const std::string lockPath = installation.storePath() + ".lck";

  LockHolder lock(lockPath);
  pid_t add = installation.Start({"-addtext", "waiting event"});
  pid_t intent = 0;
  for (auto deadline = Clock::now() + std::chrono::seconds(5);
       intent != add && Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    intent = lock.HolderOf(1);
  }
  EXPECT_EQ(intent, add) << "a waiting add declares its intent on byte 1";
  lock.Release();
  EXPECT_EQ(Installation::Wait(add), 0);

  LockHolder waitingEvent(lockPath, 1, F_RDLCK);
  pid_t page = installation.Start({}, {{"QUERY_STRING", "x"}, {"AUTH_USER", "CORP\\jdoe"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(StillRunning(page)) << "the page must wait while an event waits";
  EXPECT_EQ(installation.Records().size(), 2u) << "the page has not marked anything yet";
  auto released = Clock::now();
  waitingEvent.Release();
  EXPECT_EQ(Installation::Wait(page), 0);
  // Far below the half minute a page view yields at most.
  EXPECT_LT(Clock::now() - released, std::chrono::seconds(5));
  EXPECT_EQ(installation.Records().size(), 3u) << "the page's seen list";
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

}  // namespace heraldix
