// The actions of the command line and the page, each on the open store.
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/application.h"
#include "app/run_end.h"
#include "compress/deflate_tool.h"
#include "page/notification_page.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "store/message_adder.h"
#include "store/message_deleter.h"
#include "store/message_lister.h"

namespace heraldix {

namespace {

// An action whose store failed has reported it ("Heraldix DB: ..."); the run
// must not end as if it had done its work.
int ExitCodeOf(bool storeWorked) { return storeWorked ? 0 : kExitStoreFailed; }

}  // namespace

int Application::WriteAfterRelease(const std::function<bool(std::FILE*)>& action) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* memory = open_memstream(&text, &size);
  const bool worked = action(memory != nullptr ? memory : stdout);
  if (memory != nullptr) std::fclose(memory);
  ReleaseStore();
  if (text != nullptr) std::fwrite(text, 1, size, stdout);
  std::free(text);
  return ExitCodeOf(worked);
}

int Application::AddMessage() {
  std::string text = CleanMessageText(ChooseMessageText(addText, GetEnvironmentText("EVENT_TEXT")));
  std::string key;
  std::string error;
  if (!StoreMessage(storeDb(), text, ReadClock(), &key, &error)) {
    // The event would be lost silently: say so and fail the run.
    std::fprintf(stderr, "Heraldix DB: %s\n", error.c_str());
    std::fflush(stderr);
    return kExitStoreWriteFailed;
  }
  return 0;
}

int Application::ListMessages() {
  return WriteAfterRelease([this](std::FILE* out) { return heraldix::ListMessages(storeDb(), out); });
}

int Application::DeleteAllMessages() {
  return WriteAfterRelease(
      [this](std::FILE* out) { return heraldix::DeleteAllMessages(storeDb(), out); });
}

int Application::DeleteMessagesBefore() {
  DateLimit limit{};
  if (!ParseDateLimit(deleteBeforeArg, &limit)) {
    // A typo must never widen what is deleted: refuse, delete nothing.
    ShowUsage("Invalid date \"" + deleteBeforeArg +
              "\": -delbefore takes MM/DD/YYYY, a real calendar date");
  }
  return WriteAfterRelease(
      [this, &limit](std::FILE* out) { return heraldix::DeleteMessagesBefore(storeDb(), limit, out); });
}

int Application::RunDeflateTool() {
  ZlibFailure failure;
  if (!heraldix::RunDeflateTool(rootDir, &failure)) {
    EndRun(1, failure.message, failure.toStandardOutput ? stdout : stderr);
  }
  return 0;
}

int Application::ShowNotifications() {
  // The request is read whole before the lock: a slow or huge one never
  // holds it, and the answer goes out only after the lock is given back.
  NotificationPage page(ReadPageRequest(stdin),
                        PageSettings{templateDir, browserWait1, browserWait2, rootDir,
                                     criticalSetting, criticalRepeat});
  if (page.Judge()) {
    yieldsToEvents = true;
    TakeStore();
    page.Build(store.IsOpen() ? &storeDb() : nullptr);
    ReleaseStore();
  }
  userDomain = page.user().domain;
  userName = page.user().name;
  if (page.refusedAnonymous()) return 1;
  WritePageResponse(page.response(), stdout);
  return 0;
}

}  // namespace heraldix
