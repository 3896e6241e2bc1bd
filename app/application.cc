#include "app/application.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/exit_codes.h"
#include "app/root_run.h"
#include "app/run_end.h"
#include "app/view_deadline.h"
#include "compress/deflate_tool.h"
#include "compress/zlib_text.h"
#include "page/error_response.h"
#include "page/notification_page.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/spill_file.h"
#include "store/change_signal.h"
#include "store/change_wait.h"
#include "store/message_adder.h"
#include "store/message_deleter.h"
#include "store/message_lister.h"
#include "store/store_records.h"
#include "store/team_ack_store.h"
#include "store/view_index.h"

namespace heraldix {

extern const unsigned char UsageText[];
extern const std::size_t UsageTextLength;

namespace {

// Seconds a browser is asked to wait before asking again after a view that
// found the store held for its whole budget.
constexpr int kRetryAfterBusyStore = 30;

// The answer to a view that waited and saw no change: the browser asks again.
const char kNothingChanged[] = "Status: 204 No Content\nCache-Control: no-store\n\n";
// Names a view that did not wait because as many wait as may.
const char kNoRoomToWait[] = "Heraldix-Wait: full\n";

// The event's transaction is committed: its log record is in the log file,
// and the next run's recovery writes it into the store even though this
// write-back failed. The run still succeeds, so the console does not store
// the event a second time; the failure is said for whoever reads the log.
void ReportFailedCloseAfterCommit(int error) {
  std::fprintf(stderr,
               "Heraldix DB: the event was stored, but closing the store failed: %s. The next "
               "run finishes writing it back.\n",
               DbEnv::strerror(error));
  std::fflush(stderr);
}

void ReportOutputFailure(const std::string& error) {
  std::fprintf(stderr, "The output could not be written: %s\n", error.c_str());
  std::fflush(stderr);
}

}  // namespace

Application::Application()
    : settings_(ReadSettings()), session_(settings_.lockPath, settings_.storePath) {}

void Application::EndRun(int code, const std::string& message, std::FILE* stream) {
  session_.Close();
  heraldix::EndRun(code, message, stream);
}

void Application::CheckZlib() {
  ZlibFailure failure;
  if (!CheckZlibVersion(&failure)) {
    EndRun(kExitFailed, failure.message, failure.toStandardOutput ? stdout : stderr);
  }
}

void Application::ShowUsage(const std::string& message) {
  std::fprintf(stdout, "%s\n", message.c_str());
  std::fflush(stdout);
  std::fprintf(stdout, "Usage: %s", settings_.modulePath.c_str());
  std::string usage;
  ZlibFailure failure;
  if (!InflateText(UsageText, UsageTextLength, &usage, &failure)) {
    EndRun(kExitFailed, failure.message, failure.toStandardOutput ? stdout : stderr);
  }
  EndRun(kExitUsage, usage, stdout);
}

bool Application::OpenStore(LockRole role) {
  MayTakeStore(settings_.rootDir, false);
  if (session_.Open(role, kCommandLockBudgetSeconds) != LockOutcome::kTaken) {
    EndRun(kExitNoStore, session_.lockFailure() + "\n", stderr);
  }
  return session_.storeOpen();
}

int Application::RunCommandLine(char** argv) {
  // A reader that goes away (`heraldix -list | head`) is an output failure
  // like any other (exit code 6), not a signal that ends the run unreported.
  signal(SIGPIPE, SIG_IGN);
  Command command;
  std::string refusal;
  if (!DecideCommand(argv, &command, &refusal)) ShowUsage(refusal);
  int code = kExitDone;
  switch (command.action) {
    case Action::kAdd:
      code = AddMessage(command.argument);
      break;
    case Action::kList:
      code = WriteAfterRelease([](Db& store, std::FILE* out) { return ListMessages(store, out); });
      break;
    case Action::kDeleteAll:
      code = WriteAfterRelease([this](Db& store, std::FILE* out) {
        ChangeSignal(settings_.rootDir).NoteChange();
        return DeleteAllMessages(store, out) &&
               DropTeamAcksOfDeletedMessages(store, settings_.rootDir) &&
               DropViewIndexes(store, settings_.rootDir);
      });
      break;
    case Action::kDeleteBefore:
      code = WriteAfterRelease([this, &command](Db& store, std::FILE* out) {
        ChangeSignal(settings_.rootDir).NoteChange();
        return DeleteMessagesBefore(store, command.dateLimit, out) &&
               DropTeamAcksOfDeletedMessages(store, settings_.rootDir) &&
               DropViewIndexes(store, settings_.rootDir);
      });
      break;
    case Action::kDeflate:
      code = RunDeflateTool();
      break;
    case Action::kHelp:
      break;  // refused above with the usage text
  }
  // Standard output must have reached its file or pipe: a listing lost on a
  // full disk is not a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    ReportOutputFailure(std::strerror(errno));
    if (code == kExitDone) code = kExitOutputFailed;
  }
  return code;
}

int Application::AddMessage(const std::string& argument) {
  // The open's failure is reported once, by the open.
  if (!OpenStore(LockRole::kEvent)) return kExitStoreFailed;
  std::string text =
      CleanMessageText(ChooseMessageText(argument, GetEnvironmentText("EVENT_TEXT")));
  std::string key;
  std::string error;
  if (!StoreMessage(session_.db(), text, ReadClock(), &key, &error)) {
    // The event would be lost silently: say so and fail the run.
    std::fprintf(stderr, "Heraldix DB: %s\n", error.c_str());
    std::fflush(stderr);
    return kExitStoreFailed;
  }
  ChangeSignal(settings_.rootDir).NoteChange();
  const int closed = session_.Close();
  if (closed != 0) ReportFailedCloseAfterCommit(closed);
  return kExitDone;
}

int Application::WriteAfterRelease(const std::function<bool(Db&, std::FILE*)>& action) {
  SpillFile spill;
  std::string error;
  if (!spill.Create(&error)) {
    std::fprintf(stderr, "No temporary file for the output: %s. Nothing was done.\n",
                 error.c_str());
    std::fflush(stderr);
    return kExitOutputFailed;
  }
  if (!OpenStore(LockRole::kMaintenance)) return kExitStoreFailed;
  const bool worked = action(session_.db(), spill.stream());
  session_.Close();
  std::fflush(stdout);
  if (!spill.CopyTo(STDOUT_FILENO, &error)) {
    ReportOutputFailure(error);
    return kExitOutputFailed;
  }
  return worked ? kExitDone : kExitStoreFailed;
}

int Application::RunDeflateTool() {
  ZlibFailure failure;
  switch (heraldix::RunDeflateTool(settings_.rootDir, &failure)) {
    case DeflateOutcome::kDone:
      return kExitDone;
    case DeflateOutcome::kFileFailed:
      return kExitOutputFailed;
    case DeflateOutcome::kZlibFailed:
      break;
  }
  EndRun(kExitFailed, failure.message, failure.toStandardOutput ? stdout : stderr);
}

bool Application::BuildUnderLock(NotificationPage& page) {
  switch (session_.Open(LockRole::kView, kViewLockBudgetSeconds)) {
    case LockOutcome::kTaken:
      break;
    case LockOutcome::kTimedOut:
    case LockOutcome::kNotOpened:
      // For the server's log; the client learns only that it must wait.
      std::fprintf(stderr, "%s\n", session_.lockFailure().c_str());
      std::fflush(stderr);
      return false;
  }
  if (session_.storeOpen()) {
    StoreRecords records(session_.db(), settings_.rootDir);
    page.Build(&records);
  } else {
    page.Build(nullptr);
  }
  session_.Close();
  return true;
}

int Application::ShowNotifications() {
  const double started = MonotonicSeconds();
  EndViewAfter(kViewDeadlineSeconds);
  // The request is read whole before the lock: a slow or huge one never
  // holds it, and the answer goes out only after the lock is given back.
  NotificationPage page(
      ReadPageRequest(stdin),
      PageSettings{settings_.templateDir, settings_.browserWait1, settings_.browserWait2,
                   settings_.rootDir, settings_.critical, settings_.criticalRepeat,
                   settings_.criticalAck});
  std::string response;
  std::string waitNote;
  if (page.Judge()) {
    MayTakeStore(settings_.rootDir, false);
    if (page.waitStamp()) {
      // The wait ends on time by itself; the deadline only stands behind it.
      EndViewAfter(kMostChangeWaitSeconds + kViewDeadlineSeconds);
      const WaitOutcome waited =
          WaitForChange(settings_.rootDir, page.listKey(), *page.waitStamp(),
                        started + kMostChangeWaitSeconds, settings_.waitingViews);
      EndViewAfter(kViewDeadlineSeconds);
      switch (waited) {
        case WaitOutcome::kUnchanged:
          WritePageResponse(kNothingChanged, stdout);
          return kExitDone;
        case WaitOutcome::kNoRoom:
          waitNote = kNoRoomToWait;
          break;
        case WaitOutcome::kChanged:
          break;
      }
    }
    // Marking read up to a key takes the lock twice: its critical messages
    // are found in between.
    if (BuildUnderLock(page) && (!page.WantsSecondHold() ||
                                 (page.MatchBetweenHolds(), BuildUnderLock(page)))) {
      page.Finish();
      response = page.response();
    } else {
      response = ErrorResponse("503 Service Unavailable",
                               "The notification store is busy; ask again later.",
                               "Retry-After: " + std::to_string(kRetryAfterBusyStore) + "\n");
    }
  } else {
    response = page.response();
  }
  if (page.refusedAnonymous()) return kExitFailed;
  WritePageResponse(waitNote + response, stdout);
  // The index's critical verdicts wait for no one: kept only when the lock is free at once.
  if (page.HasIndexNotes() && session_.Open(LockRole::kView, 0) == LockOutcome::kTaken &&
      session_.storeOpen()) {
    StoreRecords records(session_.db(), settings_.rootDir);
    page.StoreIndexNotes(records);
  }
  session_.Close();
  return kExitDone;
}

}  // namespace heraldix
