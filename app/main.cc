// heraldix: announces event-console messages through a talking web page.
// Run from a command line it maintains the message store; run as a CGI
// program it produces the notification page for the authenticated user.
#include <cstdio>
#include <new>

#include "app/application.h"
#include "cgi/out_of_memory_handler.h"
#include "platform/environment.h"

namespace heraldix {

namespace {

// The page face: a web server sets REQUEST_METHOD on every request, even one
// without a query or a body; older callers named only the form input.
bool IsWebRequest() {
  return FindEnvironmentValue("REQUEST_METHOD").has_value() ||
         !GetEnvironmentText("CONTENT_LENGTH").empty() ||
         !GetEnvironmentText("QUERY_STRING").empty();
}

}  // namespace

}  // namespace heraldix

int main(int argc, char** argv) {
  using namespace heraldix;
  Application application;
  application.CheckZlib();
  if (IsWebRequest()) {
    // The page takes the store's lock itself, once it has read the request.
    try {
      return application.ShowNotifications();
    } catch (const std::bad_alloc&) {
      // Reported up by OutOfMemoryHandler; the store is given back on return.
      std::fputs(kOutOfMemoryMessage, stderr);
      std::fflush(stderr);
      return 1;
    }
  }
  application.ParseOptions(argc, argv);
  if (application.UsesStore()) application.TakeStore();
  return application.Dispatch();
}
