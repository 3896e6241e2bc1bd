// The state folder is shared with other accounts (the web server's user, the
// event console's), who may plant files there. Whatever they plant, a run
// creates or changes no file outside the folder, never works there with
// root's rights, and leaves every file it makes usable by the folder's group.
#include <db_cxx.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/blackbox/installation.h"
#include "tests/blackbox/store_dump.h"

namespace heraldix {

namespace {

constexpr uid_t kNobody = 65534;

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

// A folder beside the installation, standing for any place outside it.
class Outside {
 public:
  explicit Outside(const Installation& installation) : path_(installation.dir() + ".outside") {
    EXPECT_EQ(mkdir(path_.c_str(), 0700), 0);
  }
  ~Outside() {
    std::string command = "rm -rf '" + path_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Leaves in `dir` the log of a transaction that created the database `name`
// and put a line in it, never written back: the next open with recovery
// replays it. (Any account that may write the folder can make such a log.)
void PlantLog(const std::string& dir, const std::string& name) {
  pid_t pid = fork();
  if (pid == 0) {
    try {
      DbEnv environment(0);
      environment.open(dir.c_str(),
                       DB_CREATE | DB_INIT_MPOOL | DB_INIT_LOG | DB_INIT_TXN | DB_PRIVATE, 0644);
      Db database(&environment, 0);
      database.open(nullptr, name.c_str(), nullptr, DB_BTREE, DB_CREATE | DB_AUTO_COMMIT, 0644);
      std::string line = "ssh-ed25519 AAAAplanted attacker@elsewhere";
      Dbt key(&line[0], 4);
      Dbt value(&line[0], static_cast<u_int32_t>(line.size()));
      database.put(nullptr, &key, &value, 0);
    } catch (const DbException&) {
      _exit(1);
    }
    _exit(0);  // nothing closed: only the log holds the changes
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "planting the log in " << dir;
}

}  // namespace

// A log naming a file elsewhere, by a full path or through a directory that
// is a symbolic link, would have recovery create that file with the planted
// bytes, as whoever runs. Recovery is refused instead, and the run fails.
TEST(StateFolder, RecoveryOfALogNamingAFileElsewhereIsRefused) {
  const struct {
    const char* what;
    bool throughLink;    // else the log names the outside folder directly
    const char* reason;  // why the file the log names is not opened
  } cases[] = {
      {"through a linked directory", true, "it is a symbolic link or lies behind one"},
      {"by a full path outside", false, "it is not inside the state folder"},
  };
  for (const auto& c : cases) {
    Installation installation;
    Outside outside(installation);
    const std::string linked = installation.dir() + "/keys";
    const std::string named = c.throughLink ? linked + "/planted" : outside.path() + "/planted";
    if (c.throughLink) {
      ASSERT_EQ(mkdir(linked.c_str(), 0700), 0);
    }
    PlantLog(installation.dir(), named);
    ASSERT_FALSE(installation.FilesStartingWith("log.").empty()) << c.what;
    // The file the log created goes; recovery would make it again.
    if (c.throughLink) {
      std::string swap =
          "rm -rf '" + linked + "' && ln -s '" + outside.path() + "' '" + linked + "'";
      ASSERT_EQ(std::system(swap.c_str()), 0);
    } else {
      ASSERT_EQ(unlink(named.c_str()), 0);
    }

    RunResult result = installation.Run({"-addtext", "after the planted log"});
    EXPECT_EQ(result.exitCode, 4) << c.what << "\n" << result.err;
    // The library names the file it creates by a temporary name beside it.
    const std::string folderNamed = named.substr(0, named.rfind('/') + 1);
    EXPECT_NE(result.err.find("The file '" + folderNamed), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("' was not opened. Error: " + std::string(c.reason)),
              std::string::npos)
        << c.what << "\n"
        << result.err;
    EXPECT_NE(result.err.find("recovery refused"), std::string::npos) << c.what << "\n"
                                                                      << result.err;
    EXPECT_FALSE(Exists(outside.path() + "/planted")) << c.what << ": recovery created it";
  }
}

// An empty store file is replaced by a new store, which keeps the empty
// file's mode. Another account renames a link to a file of root's into the
// store's place the moment the new store appears; the mode must be set on
// the store the run created, never on what the path names by then.
TEST(StateFolder, ARacingRenameNeverRedirectsTheNewStoresMode) {
  ASSERT_EQ(geteuid(), 0u) << "the target is a file of root's";
  constexpr int kRounds = 150;
  int landed = 0;  // rounds in which the link took the store's place
  const auto started = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    Installation installation;
    Outside outside(installation);
    const std::string target = outside.path() + "/root-only";
    std::ofstream(target) << "secret";
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    installation.WriteFile("Heraldix.db", "");
    ASSERT_EQ(chmod(installation.storePath().c_str(), 0660), 0);
    const std::string link = installation.dir() + "/planted";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    pid_t pid = installation.Start({"-addtext", "race"});
    bool renamed = false;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      struct stat info {};
      if (!renamed && lstat(installation.storePath().c_str(), &info) == 0 &&
          S_ISREG(info.st_mode) && info.st_size > 0) {
        renamed = rename(link.c_str(), installation.storePath().c_str()) == 0;
      }
    }
    if (renamed) ++landed;
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0600u) << "round " << round;
    EXPECT_EQ(ReadWholeFile(target), "secret");
    if (HasFailure()) break;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << kRounds << " rounds in " << seconds << " s; the link took the store's place in "
            << landed << " of them\n";
  EXPECT_GT(landed, 0) << "the rename never landed: the race was not run";
}

// Every file a run creates in a group-writable state folder is readable and
// writable by the group and closed to others, whatever the umask, also in a
// folder others may look into; elsewhere the umask rules.
TEST(StateFolder, CreatedFilesGetTheGroupsRightsInAGroupWritableFolder) {
  const struct {
    mode_t folderMode;
    mode_t umask;
    mode_t groupAndOthers;  // expected on every file the run created
  } cases[] = {{02770, 077, 0060}, {02775, 002, 0060}, {0755, 077, 0}};
  const mode_t umaskBefore = umask(077);
  for (const auto& c : cases) {
    umask(c.umask);
    Installation installation;
    ASSERT_EQ(chmod(installation.dir().c_str(), c.folderMode), 0);
    RunResult result = installation.Run({"-addtext", "shared"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> created = installation.FilesStartingWith("log.");
    created.push_back("Heraldix.db");
    created.push_back("Heraldix.db.lck");
    for (const std::string& name : created) {
      EXPECT_EQ(StatOf(installation.dir() + "/" + name).st_mode & 0077, c.groupAndOthers)
          << name << " in a folder of mode " << std::oct << c.folderMode << " with umask "
          << c.umask;
    }
  }
  umask(umaskBefore);
}

// A run as root in a folder another account may write takes its owner's
// rights; when root owns such a folder, there is nobody to become, and only
// -help and -deflate, which need no store, still run.
TEST(StateFolder, ARunAsRootNeverWorksInAFolderOthersMayWrite) {
  ASSERT_EQ(geteuid(), 0u) << "the rule is one of runs as root";
  {
    Installation installation;
    ASSERT_EQ(chown(installation.dir().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(installation.dir().c_str(), 02770), 0);
    RunResult added = installation.Run({"-addtext", "as the owner"});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    for (const std::string& name : {std::string("Heraldix.db"), std::string("Heraldix.db.lck")}) {
      EXPECT_EQ(StatOf(installation.dir() + "/" + name).st_uid, kNobody) << name;
    }
    EXPECT_NE(installation.Run({"-list"}).out.find("as the owner"), std::string::npos);
  }
  {
    Installation installation;
    ASSERT_EQ(chmod(installation.dir().c_str(), 0777), 0);
    RunResult refused = installation.Run({"-addtext", "as root"});
    EXPECT_EQ(refused.exitCode, 5);
    EXPECT_NE(refused.err.find("runuser -u ACCOUNT -- heraldix"), std::string::npos) << refused.err;
    EXPECT_FALSE(Exists(installation.dir() + "/Heraldix.db.lck")) << "the run touched the folder";
    RunResult help = installation.Run({"-help"});
    EXPECT_EQ(help.exitCode, 2);
    EXPECT_NE(help.out.find("-help entered:"), std::string::npos) << help.out;
    EXPECT_EQ(installation.Run({"-deflate"}, {}, "text\n").exitCode, 0);
    EXPECT_FALSE(Exists(installation.storePath()));
  }
}

namespace {

const char kWebUser[] = "CORP\\jdoe";

// A page view that claims `key` for a browser of kWebUser, as the start page sends it.
RunResult ClaimView(const Installation& installation, const std::string& key) {
  const std::string body = "claimer=desk0001&claim=" + key;
  return installation.Run({},
                          {{"REQUEST_METHOD", "POST"},
                           {"AUTH_USER", kWebUser},
                           {"CONTENT_LENGTH", std::to_string(body.size())}},
                          body, std::chrono::seconds(30));
}

// The key of the store's only message.
std::string OnlyMessageKey(const Installation& installation) {
  const auto records = installation.Records();
  if (records.size() != 1) return "";
  return std::string(records[0].first.c_str());
}

}  // namespace

// A FIFO put in the state folder under a store file's name would hold every
// run that opens it (and so the store's lock) for ever. It is refused at
// once and named; the claims file is only reported, and the view goes on
// without claims.
TEST(StateFolder, AFifoInPlaceOfAStoreFileIsRefusedAtOnce) {
  const struct {
    const char* name;
    bool view;     // a view with a claim; else an add
    int exitCode;  // of that run
  } cases[] = {
      {"Heraldix.db.lck", false, 3},
      {"Heraldix.db", false, 4},
      {"log.0000000002", false, 4},  // the next log file
      {"Heraldix.claims.db", true, 0},
  };
  for (const auto& c : cases) {
    Installation installation;
    installation.WriteFile("Speak.templ", "SPEAK\n");
    installation.WriteFile("NoSpeak.templ", "QUIET\n");
    const std::string fifo = installation.dir() + "/" + c.name;
    if (std::string(c.name) != "Heraldix.db" && std::string(c.name) != "Heraldix.db.lck") {
      installation.Add("before the FIFO");
    }
    ASSERT_EQ(mkfifo(fifo.c_str(), 0660), 0) << c.name;
    const std::string key = c.view ? OnlyMessageKey(installation) : "";
    RunResult result = c.view ? ClaimView(installation, key)
                              : installation.Run({"-addtext", "beside the FIFO"}, {}, "",
                                                 std::chrono::seconds(30));
    EXPECT_FALSE(result.hung) << c.name;
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name << "\n" << result.err;
    EXPECT_NE(result.err.find("'" + fifo + "'"), std::string::npos) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find("it is not a regular file"), std::string::npos)
        << c.name << ": " << result.err;
    EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode)) << c.name << " is still the FIFO";
    if (c.view) {
      EXPECT_EQ(result.out.find("Status:"), std::string::npos) << "the view is answered";
      EXPECT_NE(result.out.find("SPEAK"), std::string::npos) << result.out;
      EXPECT_EQ(installation.Run({"-addtext", "after the view"}).exitCode, 0);
    }
  }
}

// The claims file made the store itself (a hard link, or a copy, which
// Berkeley DB takes for the same file): the clean-up of expired claims would
// delete every message. It is refused and reported; nothing in the store is
// touched, and the view goes on without claims.
TEST(StateFolder, AClaimsFileThatIsTheStoreIsRefused) {
  const struct {
    const char* what;
    bool hardLink;  // else a copy
  } cases[] = {{"a hard link", true}, {"a copy", false}};
  for (const auto& c : cases) {
    Installation installation;
    installation.WriteFile("Speak.templ", "SPEAK\n");
    installation.WriteFile("NoSpeak.templ", "QUIET\n");
    installation.Add("the only message");
    const std::string claims = installation.dir() + "/Heraldix.claims.db";
    if (c.hardLink) {
      ASSERT_EQ(link(installation.storePath().c_str(), claims.c_str()), 0);
      ASSERT_EQ(StatOf(claims).st_ino, StatOf(installation.storePath()).st_ino);
    } else {
      installation.WriteFile("Heraldix.claims.db", installation.ReadFile("Heraldix.db"));
    }
    const auto before = installation.Records();
    const std::string key = OnlyMessageKey(installation);
    ASSERT_FALSE(key.empty());

    RunResult result = ClaimView(installation, key);
    EXPECT_EQ(result.exitCode, 0) << c.what << "\n" << result.err;
    EXPECT_NE(result.err.find("Heraldix.claims.db is the store itself"), std::string::npos)
        << c.what << ": " << result.err;
    EXPECT_NE(result.out.find("SPEAK"), std::string::npos) << c.what << ": " << result.out;
    EXPECT_EQ(installation.Records(), before) << c.what << ": the store was changed";
    if (!c.hardLink) {
      EXPECT_EQ(DumpStore(claims), before) << c.what << ": the copy was changed";
    }
  }
}

}  // namespace heraldix
