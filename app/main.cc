// heraldix: announces event-console messages through a talking web page.
// Run from a command line it maintains the message store; run as a CGI
// program it produces the notification page for the authenticated user.
#include "app/application.h"
#include "app/run_end.h"
#include "compress/zlib_text.h"
#include "platform/environment.h"

namespace {

// The page face is chosen by a non-empty CONTENT_LENGTH or QUERY_STRING.
bool IsWebRequest() {
  return !GetEnvironmentText("CONTENT_LENGTH").empty() ||
         !GetEnvironmentText("QUERY_STRING").empty();
}

}  // namespace

int main(int argc, char** argv) {
  Application application;
  ZlibFailure failure;
  if (IsWebRequest()) {
    application.TakeStore();
    if (!CheckZlibVersion(&failure)) EndOnZlibFailure(failure);
    application.ShowNotifications();
    return 0;
  }
  if (!CheckZlibVersion(&failure)) EndOnZlibFailure(failure);
  application.ParseOptions(argc, argv);
  if (application.UsesStore()) application.TakeStore();
  application.Dispatch();
  return 0;
}
