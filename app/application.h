#ifndef HERALDIX_APP_APPLICATION_H_
#define HERALDIX_APP_APPLICATION_H_

// The one application object of a run: the settings, read on construction,
// and the store session, opened only by the actions that use the store and
// closed (the lock given back) at the latest on destruction.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/command.h"
#include "events/alert_text.h"
#include "page/critical_pattern.h"
#include "store/event_batch.h"
#include "store/store_session.h"

namespace heraldix {

class NotificationPage;

/// Refresh intervals used when the registry holds no readable value.
constexpr int32_t kDefaultBrowserWait1 = 30;
constexpr int32_t kDefaultBrowserWait2 = 60;

/// Shortest and longest refresh interval the page is given, in seconds.
constexpr int32_t kMinimumBrowserWait = 5;
constexpr int32_t kMaximumBrowserWait = 86400;

/// Seconds between repeats of a critical message: default and shortest.
constexpr int32_t kDefaultCriticalRepeat = 120;
constexpr int32_t kMinimumCriticalRepeat = 30;

/// Page views of the server that may wait for a change at once ("waitingviews"):
/// default and most. The default leaves a third of the workers of Debian's
/// Apache (MaxRequestWorkers 150) to everything else.
constexpr int32_t kDefaultWaitingViews = 100;
constexpr int32_t kMostWaitingViews = 10000;

/// How long a page view waits for the lock before it answers 503.
constexpr double kViewLockBudgetSeconds = 20;

/// The installation settings and the paths made from them.
struct Settings {
  std::string modulePath;  // the running program file
  std::string rootDir;     // a full path: the store and its lock live here
  // Folder of Speak.templ and NoSpeak.templ: the optional value "templatedir",
  // else rootDir. Lets an installation keep the served templates out of the
  // folder the web server's user must write.
  std::string templateDir;
  std::string storePath;
  std::string lockPath;
  int32_t browserWait1 = kDefaultBrowserWait1;
  int32_t browserWait2 = kDefaultBrowserWait2;
  // What marks critical messages ("critical", compiled once); marks none
  // when the value is missing, empty or not a valid expression.
  CriticalPattern critical;
  int32_t criticalRepeat = kDefaultCriticalRepeat;
  // "criticalack": "team" (default) or "user".
  CriticalAckScope criticalAck = CriticalAckScope::kTeam;
  // "waitingviews": views of the server that may wait for a change at once; 0: none.
  int32_t waitingViews = kDefaultWaitingViews;
  // The events endpoint (app/event_receiver.cc): its secret ("eventtoken";
  // empty: the endpoint is closed), the parts of an alert's text
  // ("alerttext") and whether resolved alerts are stored ("alertresolved").
  std::string eventToken;
  std::string alertText = kDefaultAlertText;
  bool storeResolvedAlerts = true;
};

/// Reads the program's own path and the registry (settings.cc). Ends the run
/// when the program path has no directory part (exit 128) or there is no
/// usable rootdir or templatedir (exit 3); other unreadable values are
/// reported and keep their defaults.
Settings ReadSettings();

class Application {
 public:
  /// Reads the settings.
  Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  /// Tests the zlib library's version; ends the run (exit 1) when it is unfit.
  void CheckZlib();

  /// The command-line face: decides the command of `argv`, then performs it.
  /// Returns the run's exit code.
  int RunCommandLine(char** argv);

  /// The page face: reads the request, takes the store only to build the
  /// page, and writes the answer once the lock is given back. Returns the
  /// run's exit code.
  int ShowNotifications();

  /// The events endpoint's face (app/event_receiver.cc): judges the sender,
  /// reads the body, stores its events in one transaction and answers.
  /// Returns the run's exit code.
  int ReceiveEvents();

 private:
  /// Stores `batch` under the lock of an event; returns the answer.
  std::string StoreEvents(const std::vector<BatchEvent>& batch);

  /// Writes `message` to `stream`, gives the store back and ends the run.
  [[noreturn]] void EndRun(int code, const std::string& message, std::FILE* stream);
  /// Prints `message`, the usage line and the usage text; ends the run (2).
  [[noreturn]] void ShowUsage(const std::string& message);

  /// Opens the store session for `role`; ends the run (exit 3) when the lock
  /// is not taken. Returns whether the store opened (a failure is reported).
  bool OpenStore(LockRole role);

  int AddMessage(const std::string& text);
  /// Runs `action` on the open store with its output spilled to a temporary
  /// file, gives the store and the lock back, then copies the output out: a
  /// reader that does not read never holds the lock.
  /// Takes the store's lock as a view does, runs `page`'s Build and gives
  /// the lock back; false, reported, when the lock was not taken.
  bool BuildUnderLock(NotificationPage& page);
  int WriteAfterRelease(const std::function<bool(Db&, std::FILE*)>& action);
  int RunDeflateTool();

  const Settings settings_;
  StoreSession session_;
};

}  // namespace heraldix

#endif  // HERALDIX_APP_APPLICATION_H_
