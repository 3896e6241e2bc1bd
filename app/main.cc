// heraldix: announces event-console messages through a talking web page.
// Run from a command line it maintains the message store; run as a CGI
// program it produces the notification page for the authenticated user.
#include <cstdio>
#include <new>

#include "app/application.h"
#include "app/exit_codes.h"
#include "events/event_request.h"
#include "platform/environment.h"

namespace heraldix {

namespace {

// The page face: a web server sets REQUEST_METHOD on every request, even one
// without a query or a body; a caller that sets none is the page when it
// names form input.
bool IsWebRequest() {
  return FindEnvironmentValue("REQUEST_METHOD").has_value() ||
         !GetEnvironmentText("CONTENT_LENGTH").empty() ||
         !GetEnvironmentText("QUERY_STRING").empty();
}

}  // namespace

}  // namespace heraldix

int main(int argc, char** argv) {
  using namespace heraldix;
  (void)argc;
  Application application;
  application.CheckZlib();
  if (!IsWebRequest()) return application.RunCommandLine(argv);
  try {
    return IsEventsRequest() ? application.ReceiveEvents() : application.ShowNotifications();
  } catch (const std::bad_alloc&) {
    // The store is given back as the application goes away.
    std::fputs("Not enough free memory; new failed\n", stderr);
    std::fflush(stderr);
    return kExitFailed;
  }
}
