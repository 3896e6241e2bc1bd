// Runs killed at random moments (the event console's time-out, an
// administrator's kill, the out-of-memory killer): whatever moment a run dies
// at, the next run must go ahead promptly and the store must stay sound, with
// every add that reported success still in it.
//
// The moments are random; a failure prints the seed, and HERALDIX_TEST_SEED
// replays a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

using Clock = std::chrono::steady_clock;

using Records = std::vector<std::pair<std::string, std::string>>;

// Hundreds of leaf pages under internal ones: adds split leaves and internal
// pages and write overflow pages, as in a store of any size.
constexpr int kStoredMessages = 10000;
// Far beyond what any run needs, far below the 60 s lock budget, so a run that
// hangs on the store is told from one that is merely slow.
constexpr std::chrono::seconds kPrompt(20);

std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

unsigned Seed() {
  const char* given = std::getenv("HERALDIX_TEST_SEED");
  return given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                          : std::random_device{}();
}

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool VerifyStore(const std::string& path) {
  return std::system(("db5.3_verify -q '" + path + "' 2>/dev/null").c_str()) == 0;
}

// Waits for a started run for at most `limit`; a run still going then is killed
// and reported through `hung`. Returns its exit code (-1 when killed).
int WaitWithin(pid_t pid, Clock::duration limit, bool* hung) {
  const auto deadline = Clock::now() + limit;
  int status = 0;
  *hung = false;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      *hung = true;
      kill(pid, SIGKILL);
      return Installation::Wait(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program and expects it to end by itself with exit code 0 well
// within kPrompt.
void ExpectPromptSuccess(const Installation& installation, const std::vector<std::string>& args,
                         const Environment& env, const std::string& context) {
  bool hung = false;
  int exitCode = WaitWithin(installation.Start(args, env), kPrompt, &hung);
  EXPECT_FALSE(hung) << args[0] << " hangs; " << context;
  EXPECT_EQ(exitCode, 0) << args[0] << "; " << context;
}

// How many records hold `value`.
int CountValue(const Records& records, const std::string& value) {
  return static_cast<int>(std::count_if(
      records.begin(), records.end(), [&](const auto& record) { return record.second == value; }));
}

// Watches, from outside, who holds the program's lock on byte 0.
class LockWatcher {
 public:
  explicit LockWatcher(const std::string& lockPath)
      : fd_(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
  ~LockWatcher() { close(fd_); }
  LockWatcher(const LockWatcher&) = delete;
  LockWatcher& operator=(const LockWatcher&) = delete;

  /// The process that holds the lock; 0 when none does.
  pid_t Holder() const {
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_len = 1;
    if (fcntl(fd_, F_GETLK, &region) != 0 || region.l_type == F_UNLCK) return 0;
    return region.l_pid;
  }

 private:
  int fd_;
};

// Starts `-addtext text` and returns once it holds the lock: its pid, or 0
// when it ended first (its exit code then in `exitCode`).
pid_t StartAndAwaitLock(const Installation& installation, const LockWatcher& lock,
                        const std::string& text, int* exitCode) {
  pid_t pid = installation.Start({"-addtext", text});
  const auto deadline = Clock::now() + kPrompt;
  int status = 0;
  while (lock.Holder() != pid) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return 0;
    }
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "the add never took the lock";
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  return pid;
}

// The first add creates the store right after it took the lock, under a
// temporary name that it renames at the end: kills fall within the first
// milliseconds after it took the lock.
TEST(KillFirstAdd, TheNextRunGoesAheadPromptly) {
  const unsigned seed = Seed();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayMicroseconds(0, 5000);
  int landed = 0;
  int leftBehind = 0;
  const int kRuns = 40;
  for (int i = 0; i < kRuns; ++i) {
    const int delay = delayMicroseconds(random);
    const std::string context = "seed " + std::to_string(seed) + ", run " + std::to_string(i) +
                                ", killed " + std::to_string(delay) + " us after locking";
    Installation installation;
    LockWatcher lock(installation.storePath() + ".lck");
    int exitCode = -1;
    pid_t first = StartAndAwaitLock(installation, lock, "first", &exitCode);
    if (first != 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      kill(first, SIGKILL);
      exitCode = Installation::Wait(first);
    }
    const bool killed = exitCode == -1;
    landed += killed;
    leftBehind += !installation.FilesStartingWith("__db.").empty();

    ExpectPromptSuccess(installation, {"-addtext", "next"}, {}, context);
    EXPECT_TRUE(installation.FilesStartingWith("__db.").empty()) << context;
    ASSERT_TRUE(VerifyStore(installation.storePath())) << context;
    ExpectPromptSuccess(installation, {"-list"}, {}, context);
    Records records = installation.Records();
    const int firsts = CountValue(records, Z("first"));
    if (!killed) {
      EXPECT_EQ(firsts, 1) << "a completed add is missing; " << context;
    }
    EXPECT_LE(firsts, 1) << context;
    EXPECT_EQ(CountValue(records, Z("next")), 1) << context;
    EXPECT_EQ(records.size(), 1u + firsts) << context;
  }
  std::printf("%d of %d first adds killed before they ended; %d left %s behind\n", landed, kRuns,
              leftBehind, "a creation file");
  RecordProperty("killed", landed);
  RecordProperty("creation_file_left", leftBehind);
  // Kills fall within the first 5 ms after the lock was taken, well before a
  // first add ends: most of them must have landed, or nothing was tested.
  EXPECT_GE(landed, kRuns / 4) << "seed " << seed << ": too few kills landed";
}

// What a creating run leaves when it dies before its rename: the temporary
// file, empty or already holding the new store's first pages.
TEST(KillFirstAdd, AnAbandonedCreationFileDoesNotBlockTheStore) {
  Installation donor;
  ASSERT_EQ(donor.Run({"-list"}).exitCode, 0);
  const std::string freshStore = donor.ReadFile("Heraldix.db");
  static const struct {
    const char* name;
    bool filled;
    std::vector<std::string> args;
    Environment env;
  } cases[] = {
      {"empty, then -addtext", false, {"-addtext", "after the kill"}, {}},
      {"filled, then -addtext", true, {"-addtext", "after the kill"}, {}},
      {"empty, then -list", false, {"-list"}, {}},
      {"filled, then the page", true, {}, {{"QUERY_STRING", "x"}, {"AUTH_USER", "CORP\\demo"}}},
  };
  for (const auto& c : cases) {
    Installation installation;
    installation.WriteFile("__db.Heraldix.db", c.filled ? freshStore : "");
    bool hung = false;
    int exitCode = WaitWithin(installation.Start(c.args, c.env), kPrompt, &hung);
    EXPECT_FALSE(hung) << c.name;
    EXPECT_EQ(exitCode, 0) << c.name;
    EXPECT_FALSE(Exists(installation.dir() + "/__db.Heraldix.db")) << c.name;
    EXPECT_TRUE(VerifyStore(installation.storePath())) << c.name;
    if (c.args.size() == 2) {
      Records records = installation.Records();
      ASSERT_EQ(records.size(), 1u) << c.name;
      EXPECT_EQ(records[0].second, Z("after the kill")) << c.name;
    }
  }
}

timespec ModificationTime(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mtim;
}

// One undisturbed add. Returns how long after taking the lock it first wrote
// to the store (zero when that was not seen); its exit code goes to `exitCode`.
Clock::duration TimeToFirstWrite(const Installation& installation, const LockWatcher& lock,
                                 const std::string& text, int* exitCode) {
  const timespec before = ModificationTime(installation.storePath());
  pid_t pid = StartAndAwaitLock(installation, lock, text, exitCode);
  if (pid == 0) return Clock::duration::zero();
  const auto locked = Clock::now();
  Clock::duration toWrite = Clock::duration::zero();
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    const timespec now = ModificationTime(installation.storePath());
    if (now.tv_sec != before.tv_sec || now.tv_nsec != before.tv_nsec) {
      toWrite = Clock::now() - locked;
      *exitCode = Installation::Wait(pid);
      return toWrite;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return toWrite;
}

// Starts `-addtext text` and kills it `delay` after it took the lock, unless it
// ends first. Returns its exit code (-1 when killed).
int AddAndKill(const Installation& installation, const LockWatcher& lock, const std::string& text,
               std::chrono::microseconds delay) {
  int exitCode = -1;
  pid_t pid = StartAndAwaitLock(installation, lock, text, &exitCode);
  if (pid == 0) return exitCode;
  std::this_thread::sleep_for(delay);
  kill(pid, SIGKILL);
  return Installation::Wait(pid);
}

Records OldMessages(int count) {
  Records records;
  records.reserve(count);
  for (int i = 0; i < count; ++i) {
    std::string key = std::to_string(1000000000 + i) + std::to_string(i % 1000);
    records.emplace_back(Z(key), Z("stored message " + std::to_string(i)));
  }
  return records;
}

TEST(KillMidAdd, ALargeStoreSurvivesHundredsOfKills) {
  const unsigned seed = Seed();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  Installation installation;
  ASSERT_EQ(installation.Run({"-list"}).exitCode, 0);  // the program's own page size
  const Records old = OldMessages(kStoredMessages);
  installation.LoadStore(old);
  LockWatcher lock(installation.storePath() + ".lck");

  // When an add first writes after taking the lock, here: kills fall from the
  // moment it takes the lock to well after that write. Earlier kills find the
  // store closed; later ones find it written and only the sync left.
  std::map<std::string, int> outcome;  // text -> exit code
  std::vector<Clock::duration> toWrite;
  for (int i = 0; i < 5; ++i) {
    const std::string text = "undisturbed " + std::to_string(i);
    toWrite.push_back(TimeToFirstWrite(installation, lock, text, &outcome[text]));
  }
  std::sort(toWrite.begin(), toWrite.end());
  const auto firstWrite =
      std::max(std::chrono::duration_cast<std::chrono::microseconds>(toWrite[2]),
               std::chrono::microseconds(200));
  std::printf("an add first writes about %lld us after taking the lock\n",
              static_cast<long long>(firstWrite.count()));
  std::uniform_int_distribution<long long> delayMicroseconds(0, firstWrite.count() * 3 / 2);

  // After each kill that left its mark on the store, the next add must succeed
  // and the store verify: a run that finds the store damaged may set it right
  // before it goes on, but it must not go on with a damaged one.
  std::string verified = installation.ReadFile("Heraldix.db");
  int killed = 0;
  int changed = 0;
  int killedAfterWriting = 0;
  int damaged = 0;
  const int kKills = 300;
  // Texts of up to 600 bytes: leaves split often and long texts take overflow
  // pages, so many adds write several pages, and a kill can fall between them.
  std::uniform_int_distribution<int> padding(0, 600);
  for (int i = 0; i < kKills; ++i) {
    const std::chrono::microseconds delay(delayMicroseconds(random));
    const std::string text = "add " + std::to_string(i) + " " + std::string(padding(random), '.');
    const std::string context = "seed " + std::to_string(seed) + ", add " + std::to_string(i) +
                                ", killed " + std::to_string(delay.count()) + " us after locking";
    outcome[text] = AddAndKill(installation, lock, text, delay);
    killed += outcome[text] == -1;
    ASSERT_TRUE(outcome[text] == 0 || outcome[text] == -1) << outcome[text] << "; " << context;
    if (installation.ReadFile("Heraldix.db") == verified) continue;  // died before it wrote
    ++changed;
    killedAfterWriting += outcome[text] == -1;
    const std::string next = "after add " + std::to_string(i);
    ExpectPromptSuccess(installation, {"-addtext", next}, {}, context);
    outcome[next] = 0;
    if (VerifyStore(installation.storePath())) {
      verified = installation.ReadFile("Heraldix.db");
      continue;
    }
    const std::string kept = "/tmp/heraldix-damaged-" + std::to_string(seed) + ".db";
    if (++damaged == 1) {
      std::system(("cp '" + installation.storePath() + "' '" + kept + "'").c_str());
    }
    ADD_FAILURE() << "the store fails db5.3_verify after the next add (the first such store is "
                  << "kept as " << kept << "); " << context;
    // Go on from the last sound store, which lacks these two adds.
    installation.WriteFile("Heraldix.db", verified);
    outcome.erase(text);
    outcome.erase(next);
  }
  std::printf("%d adds killed, %d ended first; %d kills changed the store, %d left it damaged\n",
              killed, kKills - killed, changed, damaged);
  // Delays reach half again past the first write: kills must have landed both
  // before and after it, or the store was never hit mid-change.
  EXPECT_GE(killed, kKills / 4) << "seed " << seed << ": too few kills landed";
  std::printf("%d of the killed adds had written to the store file\n", killedAfterWriting);
  EXPECT_GT(killedAfterWriting, 0) << "seed " << seed << ": no kill fell after a write";

  ExpectPromptSuccess(installation, {"-addtext", "after the kills"}, {},
                      "seed " + std::to_string(seed));
  outcome["after the kills"] = 0;
  Records records = installation.Records();
  ASSERT_GE(records.size(), old.size());
  EXPECT_TRUE(std::equal(old.begin(), old.end(), records.begin())) << "seed " << seed;
  std::map<std::string, int> stored;
  for (auto it = records.begin() + old.size(); it != records.end(); ++it) {
    ++stored[it->second.substr(0, it->second.size() - 1)];
  }
  int killedButStored = 0;
  for (const auto& add : outcome) {
    auto found = stored.find(add.first);
    const int copies = found == stored.end() ? 0 : found->second;
    if (add.second == 0) {
      EXPECT_EQ(copies, 1) << "completed add missing: " << add.first << "; seed " << seed;
    } else {
      EXPECT_LE(copies, 1) << add.first << "; seed " << seed;
      killedButStored += copies;
    }
    stored.erase(add.first);
  }
  EXPECT_TRUE(stored.empty()) << "records no add wrote; seed " << seed;
  std::printf("%d killed adds had stored their message before they died\n", killedButStored);
}

std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  return pointers;
}

// Exit code of a traced run that could not be traced.
constexpr int kNotTraced = 126;

// Runs `-addtext text` under ptrace and kills it on entry to its `n`-th
// pwrite64, the call with which the store library writes its log and its
// pages: the writes before it are done, that one and the rest are not. Returns -1 when it
// was killed there, else its exit code (kNotTraced when ptrace is refused).
int AddKilledAtWrite(const Installation& installation, const std::string& text, int n) {
  std::vector<std::string> argv = {HERALDIX_BINARY, "-addtext", text};
  // LeakSanitizer cannot work in a traced process.
  std::vector<std::string> envp = {"PATH=/usr/bin:/bin", "TZ=" + installation.timeZone,
                                   "HERALDIX_REGISTRY=" + installation.registryPath(),
                                   "ASAN_OPTIONS=detect_leaks=0"};
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kNotTraced);
    execve(HERALDIX_BINARY, PointersTo(argv).data(), PointersTo(envp).data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);  // stopped at its exec
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int writes = 0;
  int signal = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, signal);
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) break;
    signal = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_pwrite64 && ++writes == n) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every record of `before` is in `after`, unchanged, beside `next` and at
// most one more: `killed`, the message of the killed add.
void ExpectNothingLost(const Records& before, const Records& after, const std::string& killed,
                       const std::string& next, const std::string& context) {
  std::map<std::string, std::string> kept(after.begin(), after.end());
  int lost = 0;
  for (const auto& record : before) {
    auto found = kept.find(record.first);
    if (found == kept.end() || found->second != record.second) {
      ++lost;
    } else {
      kept.erase(found);
    }
  }
  EXPECT_EQ(lost, 0) << "records lost or changed; " << context;
  std::multiset<std::string> added;
  for (const auto& record : kept) added.insert(record.second);
  EXPECT_EQ(added.count(Z(next)), 1u) << context;
  added.erase(Z(next));
  added.erase(Z(killed));
  EXPECT_TRUE(added.empty()) << context;
}

// Kills adds just before each of their writes in turn: log records, then the
// pages written back on close. Adds that split a leaf or put a long text on an
// overflow page write several pages; whichever write the kill falls before,
// the next add must succeed, and then the store must verify and hold every
// message it had.
TEST(KillMidAdd, AKillBetweenPageWritesLeavesTheStoreSound) {
  Installation installation;
  ASSERT_EQ(installation.Run({"-list"}).exitCode, 0);
  Records old;
  for (int i = 0; i < 40; ++i) {
    old.emplace_back(Z(std::to_string(1048161600 + i)), Z("message " + std::to_string(i)));
  }
  installation.LoadStore(old);
  int kills = 0;
  int damaged = 0;
  for (int add = 0; add < 12; ++add) {
    // Every third text needs an overflow page; the others fill leaves fast.
    const std::string text =
        "add " + std::to_string(add) + " " + std::string(add % 3 == 2 ? 400 : 150, '.');
    const std::string before = installation.ReadFile("Heraldix.db");
    const Records beforeRecords = installation.Records();
    for (int n = 1;; ++n) {
      const std::string context =
          "add " + std::to_string(add) + ", killed before write " + std::to_string(n);
      installation.WriteFile("Heraldix.db", before);
      const int exitCode = AddKilledAtWrite(installation, text, n);
      if (exitCode == kNotTraced) GTEST_SKIP() << "ptrace is not permitted here";
      if (exitCode != -1) {
        ASSERT_EQ(exitCode, 0) << context;
        break;  // it made every write: the next add starts from its store
      }
      ++kills;
      ExpectPromptSuccess(installation, {"-addtext", "next"}, {}, context);
      if (!VerifyStore(installation.storePath())) {
        ++damaged;
        ADD_FAILURE() << "the store fails db5.3_verify; " << context;
        continue;
      }
      ExpectNothingLost(beforeRecords, installation.Records(), text, "next", context);
    }
  }
  std::printf("%d kills before a write, %d left a damaged store\n", kills, damaged);
  EXPECT_GT(kills, 12) << "adds that write a single page only";
}

}  // namespace

}  // namespace heraldix
