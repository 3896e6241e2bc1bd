// Symbolic links planted in the state folder, which the web server's user
// owns: a run as root (an add, -deflate, a re-run of deploy/install) must
// never create, write, chown or chmod the file a link points to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/blackbox/installation.h"

namespace heraldix {

namespace {

// A root-owned file outside the state folder, as a link's target.
class Target {
 public:
  explicit Target(const Installation& installation)
      : path_(installation.dir() + "/../" + Basename(installation.dir()) + ".target") {
    std::string command = "printf precious > '" + path_ + "' && chmod 640 '" + path_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(lstat(path_.c_str(), &before_), 0);
  }
  ~Target() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

  /// Checks that owner, mode and content are as before.
  void ExpectUntouched(const std::string& what) const {
    struct stat now {};
    ASSERT_EQ(lstat(path_.c_str(), &now), 0) << what;
    EXPECT_EQ(now.st_uid, before_.st_uid) << what;
    EXPECT_EQ(now.st_gid, before_.st_gid) << what;
    EXPECT_EQ(now.st_mode, before_.st_mode) << what;
    EXPECT_EQ(ReadWholeFile(path_), "precious") << what;
  }

 private:
  static std::string Basename(const std::string& path) { return path.substr(path.rfind('/') + 1); }
  std::string path_;
  struct stat before_ {};
};

void Plant(const std::string& link, const std::string& target) {
  unlink(link.c_str());
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

bool IsLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

constexpr const char* kRefused =
    "' was not opened. Error: it is a symbolic link or lies behind one, which is never followed\n";

TEST(PlantedLinks, AnAddNeverWritesThroughOne) {
  ASSERT_EQ(geteuid(), 0u) << "the fault is one of runs as root";
  // Each is refused with one line on standard error that names the link.
  for (const char* name : {"Heraldix.db.lck", "Heraldix.db", "log.0000000001"}) {
    Installation installation;
    Target target(installation);
    const std::string link = installation.dir() + "/" + name;
    Plant(link, target.path());
    RunResult result = installation.Run({"-addtext", "through a link?"});
    EXPECT_NE(result.exitCode, 0) << name << ": the event was not stored, so the run fails";
    EXPECT_NE(result.err.find(link + kRefused), std::string::npos) << name << "\n" << result.err;
    EXPECT_TRUE(IsLink(link)) << name;
    target.ExpectUntouched(name);
  }
}

TEST(PlantedLinks, DeflateReplacesALinkInsteadOfWritingThroughIt) {
  Installation installation;
  Target target(installation);
  const std::string zip = installation.dir() + "/Zip.gz";
  Plant(zip, target.path());
  RunResult result = installation.Run({"-deflate"}, {}, "text\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(IsLink(zip));
  EXPECT_EQ(installation.ReadFile("Zip.gz").substr(0, 1), "\x78") << "a zlib stream";
  target.ExpectUntouched("Zip.gz");
  EXPECT_TRUE(installation.FilesStartingWith("Zip.gz.").empty()) << "no temporary file is left";
}

// Runs deploy/install as root into `dir`, Apache's user being nobody.
int Install(const std::string& dir) {
  std::string command = std::string("'") + HERALDIX_SOURCE_DIR + "/deploy/install' --dir '" + dir +
                        "' --heraldix '" + HERALDIX_BINARY + "' --web-user nobody >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PlantedLinks, ReinstallingChangesOnlyRegularFiles) {
  ASSERT_EQ(geteuid(), 0u) << "only root changes owners";
  // Names the installer gives to the web user; links made by that user.
  for (const char* name : {"log.0000000009", "Heraldix.db", "Heraldix.db.lck", "Speak.templ"}) {
    Installation scratch;
    Target target(scratch);
    const std::string dir = scratch.dir() + "/site";
    ASSERT_EQ(Install(dir), 0) << name;
    const std::string link = dir + "/data/" + name;
    Plant(link, target.path());
    Install(dir);  // may refuse the link or replace it; must not follow it
    target.ExpectUntouched(name);
    std::string cleanUp = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cleanUp.c_str()), 0);
  }
}

}  // namespace

// The web server's user may also write a DB_CONFIG file into the state
// folder, the store library's way to move its log and data files elsewhere.
// A run must keep every file in the state folder all the same.
TEST(PlantedConfiguration, ADbConfigFileMovesNoFileOutOfTheStateFolder) {
  Installation installation;
  const std::string elsewhere = installation.dir() + ".elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  installation.WriteFile("DB_CONFIG", "set_lg_dir " + elsewhere + "\nset_data_dir " + elsewhere +
                                          "\nset_create_dir " + elsewhere + "\n");
  RunResult added = installation.Run({"-addtext", "stays at home"});
  EXPECT_EQ(added.exitCode, 0) << added.err;
  EXPECT_FALSE(installation.FilesStartingWith("log.").empty()) << "the log is beside the store";
  EXPECT_TRUE(installation.FilesStartingWith("Heraldix.db").size() >= 1);
  RunResult listed = installation.Run({"-list"});
  EXPECT_NE(listed.out.find("stays at home"), std::string::npos) << listed.out;
  std::string leftovers = "ls -A '" + elsewhere + "' | wc -l | grep -qx 0";
  EXPECT_EQ(std::system(leftovers.c_str()), 0) << "nothing was written to " << elsewhere;
  std::string cleanUp = "rm -rf '" + elsewhere + "'";
  EXPECT_EQ(std::system(cleanUp.c_str()), 0);
}

}  // namespace heraldix
