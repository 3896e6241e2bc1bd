// The actions of the command line and the page, each on the open store.
#include <cstdio>
#include <cstdlib>

#include "app/application.h"
#include "app/run_end.h"
#include "compress/deflate_tool.h"
#include "page/notification_page.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "store/message_adder.h"
#include "store/message_deleter.h"
#include "store/message_lister.h"
#include "store/message_store.h"

void Application::AddMessage() {
  std::string text = CleanMessageText(ChooseMessageText(addText, GetEnvironmentText("EVENT_TEXT")));
  std::string key;
  std::string error;
  if (!StoreMessage(storeDb, text, ReadClock(), &key, &error)) {
    // The event would be lost silently: say so and fail the run.
    std::fprintf(stderr, "Heraldix DB: %s\n", error.c_str());
    std::fflush(stderr);
    std::exit(kExitStoreWriteFailed);
  }
}

void Application::ListMessages() { ::ListMessages(storeDb, stdout); }

void Application::DeleteAllMessages() { ::DeleteAllMessages(storeDb, stdout); }

void Application::DeleteMessagesBefore() {
  DateLimit limit{};
  if (!ParseDateLimit(deleteBeforeArg, &limit)) {
    // A typo must never widen what is deleted: refuse, delete nothing.
    ShowUsage("Invalid date \"" + deleteBeforeArg +
              "\": -delbefore takes MM/DD/YYYY, a real calendar date");
  }
  ::DeleteMessagesBefore(storeDb, limit, stdout);
}

void Application::RunDeflateTool() {
  ZlibFailure failure;
  if (!::RunDeflateTool(rootDir, &failure)) EndOnZlibFailure(failure);
}

void Application::ShowNotifications() {
  PageSettings settings{templateDir, browserWait1, browserWait2};
  WebUser user = ::ShowNotifications(storeDb, settings);
  userDomain = user.domain;
  userName = user.name;
}
