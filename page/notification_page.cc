#include "page/notification_page.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgi/cgi_form.h"
#include "page/environment_dump.h"
#include "page/notification_table.h"
#include "page/seen_list.h"
#include "platform/environment.h"

namespace {

void ReportStoreFailure(const std::string& error) {
  std::fprintf(stderr, "Heraldix DB: %s\n", error.c_str());
  std::fflush(stderr);
}

// Refuses an anonymous request. The environment goes to the server's error
// log, never to the client: it holds server internals and passed secrets.
[[noreturn]] void RefuseAnonymous() {
  std::fputs(
      "The script must run without anonymous access. Change settings in Internet "
      "Information Server for it.\n",
      stderr);
  std::fflush(stderr);
  DumpEnvironment(stderr);
  std::exit(1);
}

std::string RefreshLine(int32_t seconds) {
  return "<meta http-equiv=refresh content=" + std::to_string(seconds) + ">\n";
}

// Fills the table from the store. Returns whether the user's stored seen list
// was read, so that writing it back cannot drop keys.
bool CollectNotifications(Db& store, const WebUser& user, NotificationTable* table) {
  std::string error;
  bool listRead = ReadSeenList(store, SeenListKey(user), &table->seenKeys, &error);
  if (!listRead) ReportStoreFailure(error);
  if (!WalkMessages(store, table, &error)) ReportStoreFailure(error);
  return listRead;
}

void WriteResponse(const std::string& page) {
  std::fwrite(page.data(), 1, strnlen(page.c_str(), page.size()), stdout);
}

}  // namespace

WebUser ShowNotifications(Db& store, const PageSettings& settings) {
  const std::string authUser = GetEnvironmentText("AUTH_USER");
  CgiForm form;
  if (authUser.empty()) RefuseAnonymous();
  const WebUser user = SplitWebUser(authUser);
  NotificationTable table;
  table.speechScript = GreetingScript(user);
  form.variables.Set("HDX::userinfo", UserInfoText(user));

  const bool listRead = CollectNotifications(store, user, &table);
  form.variables.Set("HDX::table", table.tableRows);
  form.variables.Set("HDX::message", table.speechScript);
  std::string error;
  if (table.newCount > 0 && listRead &&
      !WriteSeenList(store, SeenListKey(user), table.seenKeys, &error)) {
    ReportStoreFailure(error);
  }
  const bool speaks = table.newCount > 0;
  form.variables.Set("HDX::refresh",
                     RefreshLine(speaks ? settings.browserWait2 : settings.browserWait1));
  WriteResponse(
      form.LoadTemplate(settings.templateDir + (speaks ? "/Speak.templ" : "/NoSpeak.templ")));
  return user;
}
