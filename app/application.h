#ifndef HERALDIX_APP_APPLICATION_H_
#define HERALDIX_APP_APPLICATION_H_

// The one application object of a run: settings, paths, option values, the
// lock and the store. Constructing it reads the settings; TakeStore takes the
// store's lock and opens the store; ReleaseStore, or the destruction, closes
// the store and gives the lock back.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "store/message_store.h"

namespace heraldix {

/// Refresh intervals used when the registry holds no readable value.
constexpr int32_t kDefaultBrowserWait1 = 30;
constexpr int32_t kDefaultBrowserWait2 = 60;

/// Shortest and longest refresh interval the page is given, in seconds.
constexpr int32_t kMinimumBrowserWait = 5;
constexpr int32_t kMaximumBrowserWait = 86400;

/// Seconds between repeats of a critical message: default and shortest.
constexpr int32_t kDefaultCriticalRepeat = 120;
constexpr int32_t kMinimumCriticalRepeat = 30;

/// Exit code of a run whose lock file could not be opened or locked.
constexpr int kExitLockFailed = 3;

/// Exit code of a run without an installation directory (as for the lock:
/// the store cannot be reached).
constexpr int kExitNoRootDir = 3;

/// Exit code of a run whose message could not be stored, or whose action
/// found the store unreadable.
constexpr int kExitStoreWriteFailed = 4;
constexpr int kExitStoreFailed = kExitStoreWriteFailed;

class Application {
 public:
  /// Reads the settings.
  Application();
  /// Closes the store, then releases the lock, when they are taken.
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Installation settings (settings.cc).
  void ReadSettings();
  void FindProgramPath();

  // The store's lock and handle.
  int LockStore(int mode);
  int OpenStore();
  /// Takes the lock (may wait; exit 3 on failure), then opens the store (a
  /// failure is reported and the run goes on).
  void TakeStore();
  /// Closes the store, then gives the lock back; does nothing when not taken.
  void ReleaseStore();
  /// Whether the action the options chose needs the store (all but -deflate).
  bool UsesStore() const;
  /// Gives the store back and ends the run with `code` after `message`.
  [[noreturn]] void EndRun(int code, const std::string& message, std::FILE* stream);
  /// Tests the zlib library's version; ends the run (exit 1) when it is unfit.
  void CheckZlib();

  // The command line (options.cc).
  void ParseOptions(int argc, char** argv);
  [[noreturn]] void ShowUsage(const std::string& message);

  // The actions (actions.cc). Each returns the run's exit code.
  int AddMessage();
  int ListMessages();
  int DeleteAllMessages();
  int DeleteMessagesBefore();
  int RunDeflateTool();
  /// Runs `action` on the open store with its output kept in memory, gives
  /// the store and the lock back, then writes the output: a reader that does
  /// not read never holds the lock. Returns the action's exit code.
  int WriteAfterRelease(const std::function<bool(std::FILE*)>& action);
  /// The page face: reads the request, then takes the store only to build
  /// the page, and writes the answer once the lock is given back.
  int ShowNotifications();

  /// Performs the first action whose flag is set, in the order add, list,
  /// delall, help, deflate, delbefore; returns its exit code.
  int Dispatch();

  int32_t addFlag = 0;
  int32_t helpFlag = 0;
  int32_t listFlag = 0;
  int32_t delAllFlag = 0;
  int32_t deflateFlag = 0;
  int32_t delBeforeFlag = 0;
  std::string rootDir;
  // Folder of Speak.templ and NoSpeak.templ: the optional value "templatedir",
  // else rootDir. Lets an installation keep the served templates out of the
  // folder the web server's user must write.
  std::string templateDir;
  std::string storePath;
  std::string lockPath;
  std::string modulePath;
  std::string programDir;
  std::string urlSetting;
  int32_t browserWait1 = kDefaultBrowserWait1;
  int32_t browserWait2 = kDefaultBrowserWait2;
  // The expression that marks critical messages ("critical"); empty: none.
  std::string criticalSetting;
  int32_t criticalRepeat = kDefaultCriticalRepeat;
  std::string addText;
  std::string userDomain;
  std::string userName;
  std::string deleteBeforeArg;
  int lockFd = -1;
  /// Whether the run lets runs that store events take the lock first (a page
  /// view: it may hold the lock long, and an event must never wait on it).
  bool yieldsToEvents = false;
  /// The store for the run; open between TakeStore and ReleaseStore.
  MessageStore store;
  /// The store handle (MessageStore::storeDb).
  Db& storeDb() { return store.storeDb(); }
};

}  // namespace heraldix

#endif  // HERALDIX_APP_APPLICATION_H_
