// The store's log files: who may write them, that they do not pile up, and
// what becomes of a store that lost them.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace

}  // namespace heraldix
