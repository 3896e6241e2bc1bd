// The store's log files: who may write them, that they do not pile up, and
// what becomes of a store that lost them.
#include <db_cxx.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

mode_t Permissions(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

off_t Size(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_size;
}

// A store shared by the web server and the event console is opened to their
// group; the log files that runs create must be as open, whatever the umask
// of the run that creates them, or the other side can no longer use the store.
TEST(StoreLog, LogFilesTakeTheStoresPermissions) {
  const mode_t umaskBefore = umask(022);
  for (mode_t storeMode : {0660, 0600, 0644}) {
    Installation installation;
    installation.LoadStore({{Z("10481616005"), Z("one")}});
    chmod(installation.storePath().c_str(), storeMode);
    EXPECT_EQ(installation.Run({"-addtext", "two"}).exitCode, 0);
    const std::vector<std::string> logs = installation.FilesStartingWith("log.");
    EXPECT_FALSE(logs.empty()) << std::oct << storeMode;
    for (const std::string& name : logs) {
      EXPECT_EQ(Permissions(installation.dir() + "/" + name), storeMode)
          << name << " beside a store of mode " << std::oct << storeMode;
    }
    EXPECT_EQ(Permissions(installation.storePath()), storeMode);
  }
  umask(umaskBefore);
}

// A store file made in advance, empty, with the modes the installation wants.
TEST(StoreLog, AnEmptyStoreFileKeepsItsPermissions) {
  Installation installation;
  installation.WriteFile("Heraldix.db", "");
  chmod(installation.storePath().c_str(), 0660);
  EXPECT_EQ(installation.Run({"-addtext", "first"}).exitCode, 0);
  EXPECT_EQ(Permissions(installation.storePath()), 0660u);
  const Records records = installation.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].second, Z("first"));
}

// One run that logs far more than a log file holds: every message of a large
// store deleted. What it leaves is one or two small files, not megabytes.
TEST(StoreLog, LogFilesDoNotPileUp) {
  Installation installation;
  Records records;
  for (int i = 0; i < 4000; ++i) {
    records.emplace_back(Z(std::to_string(1048161600 + i)), Z(std::string(500, 'x')));
  }
  installation.LoadStore(records);
  EXPECT_EQ(installation.Run({"-delall"}).exitCode, 0);
  EXPECT_TRUE(installation.Records().empty());
  EXPECT_EQ(installation.Run({"-addtext", "after"}).exitCode, 0);
  const std::vector<std::string> logs = installation.FilesStartingWith("log.");
  EXPECT_LE(logs.size(), 2u);
  off_t total = 0;
  for (const std::string& name : logs) total += Size(installation.dir() + "/" + name);
  EXPECT_LE(total, 1 << 20);
}

// A store copied without its log files (or whose log files were deleted) is
// refused as it stands: the library will not write a page that is newer than
// the log, so the add fails, says why, and the file stays as it was.
// Resetting it as the README says makes it usable again with every message.
TEST(StoreLog, AStoreWithoutItsLogIsRefusedUntilReset) {
  Installation installation;
  installation.Add("one");
  installation.Add("two");
  for (const std::string& name : installation.FilesStartingWith("log.")) {
    std::remove((installation.dir() + "/" + name).c_str());
  }
  const std::string before = installation.ReadFile("Heraldix.db");

  RunResult refused = installation.Run({"-addtext", "three"});
  EXPECT_EQ(refused.exitCode, 4);
  EXPECT_NE(refused.err.find("Heraldix DB: "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("past end of log"), std::string::npos) << refused.err;
  EXPECT_EQ(installation.ReadFile("Heraldix.db"), before);

  const std::string reset = "cd '" + installation.dir() + "' && db5.3_load -r lsn Heraldix.db";
  ASSERT_EQ(std::system(reset.c_str()), 0);
  EXPECT_EQ(installation.Run({"-addtext", "three"}).exitCode, 0);
  std::multiset<std::string> texts;
  for (const auto& record : installation.Records()) texts.insert(record.second);
  EXPECT_EQ(texts, (std::multiset<std::string>{Z("one"), Z("two"), Z("three")}));
}

std::string LogName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "log.%010d", number);
  return name;
}

// The newest log file's number in `installation`'s folder; 0 when none.
int NewestLog(const Installation& installation) {
  int newest = 0;
  for (const std::string& name : installation.FilesStartingWith("log.")) {
    newest = std::max(newest, std::atoi(name.c_str() + 4));
  }
  return newest;
}

// A log file of another store's environment put in the state folder would
// become the store's log without a word, and once it was removed the store
// could not be opened until reset. It is refused, by name, before recovery
// reads it; removing it as said gives back the store as it was.
TEST(StoreLog, ALogFileOfAnotherStoreIsRefusedByName) {
  Installation elsewhere;
  elsewhere.Add("a message of another store");
  const std::string foreignLog = elsewhere.ReadFile(LogName(1));
  ASSERT_FALSE(foreignLog.empty());
  const struct {
    const char* what;
    int numberAfterNewest;  // of the planted file, relative to the store's newest log
  } cases[] = {{"the next number", 1}, {"a far number", 8}, {"an older number", -1}};
  for (const auto& c : cases) {
    Installation installation;
    installation.Add("one");
    const std::string planted = LogName(NewestLog(installation) + c.numberAfterNewest);
    installation.WriteFile(planted, foreignLog);
    const Records before = installation.Records();

    RunResult refused = installation.Run({"-addtext", "two"});
    EXPECT_EQ(refused.exitCode, 4) << c.what << "\n" << refused.err;
    EXPECT_NE(refused.err.find("'" + installation.dir() + "/" + planted +
                               "' is not a log file of this store's environment"),
              std::string::npos)
        << c.what << ": " << refused.err;
    EXPECT_EQ(installation.ReadFile(planted), foreignLog) << c.what << ": the planted log is used";
    EXPECT_EQ(installation.Records(), before) << c.what;

    ASSERT_EQ(std::remove((installation.dir() + "/" + planted).c_str()), 0);
    EXPECT_EQ(installation.Run({"-addtext", "two"}).exitCode, 0) << c.what;
    std::multiset<std::string> texts;
    for (const auto& record : installation.Records()) texts.insert(record.second);
    EXPECT_EQ(texts, (std::multiset<std::string>{Z("one"), Z("two")})) << c.what;
  }
}

// The store's own log in several files, as a run killed after writing more
// than one log file holds leaves it: one sequence, recovered as it is.
TEST(StoreLog, ALogInSeveralFilesOfTheStoreIsRecovered) {
  Installation installation;
  installation.Add("first");
  const int firstLog = NewestLog(installation);
  pid_t pid = fork();
  if (pid == 0) {
    try {
      DbEnv environment(0);
      environment.set_lg_max(256 * 1024);
      environment.open(installation.dir().c_str(),
                       DB_CREATE | DB_INIT_MPOOL | DB_INIT_LOG | DB_INIT_TXN | DB_PRIVATE, 0644);
      Db store(&environment, 0);
      store.open(nullptr, "Heraldix.db", nullptr, DB_BTREE, DB_AUTO_COMMIT, 0644);
      for (int i = 0; i < 600; ++i) {
        std::string key = std::to_string(1048161600 + i) + std::string(1, '\0');
        std::string value = std::string(900, 'x') + std::string(1, '\0');
        Dbt keyRecord(&key[0], static_cast<u_int32_t>(key.size()));
        Dbt valueRecord(&value[0], static_cast<u_int32_t>(value.size()));
        store.put(nullptr, &keyRecord, &valueRecord, 0);
      }
    } catch (const DbException&) {
      _exit(1);
    }
    _exit(0);  // killed, as it were: nothing closed, only the log holds it
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_GE(NewestLog(installation), firstLog + 2) << "the log did not span several files";

  RunResult list = installation.Run({"-list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(installation.Records().size(), 601u);
}

}  // namespace

}  // namespace heraldix
