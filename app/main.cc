// heraldix: announces event-console messages through a talking web page.
// Run from a command line it maintains the message store; run as a CGI
// program it produces the notification page for the authenticated user.
#include "app/application.h"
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
  application.CheckZlib();
  if (IsWebRequest()) {
    // The page takes the store's lock itself, once it has read the request.
    return application.ShowNotifications();
  }
  application.ParseOptions(argc, argv);
  if (application.UsesStore()) application.TakeStore();
  return application.Dispatch();
}
