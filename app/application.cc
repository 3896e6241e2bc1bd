#include "app/application.h"

#include "app/run_end.h"
#include "store/lock_file.h"
#include "store/message_store.h"

Application::Application() {
  ReadSettings();
  LockStore(1);
  OpenStore();
}

Application::~Application() {
  CloseStore();
  LockStore(0);
}

int Application::LockStore(int mode) {
  std::string failure;
  int result = ::LockStore(mode, lockPath, &lockFd, &failure);
  if (result == -1 && !failure.empty()) EndRun(kExitLockFailed, failure + "\n", stderr);
  return result;
}

int Application::OpenStore() { return ::OpenStore(storePath); }

void Application::Dispatch() {
  if (addFlag) {
    AddMessage();
  } else if (listFlag) {
    ListMessages();
  } else if (delAllFlag) {
    DeleteAllMessages();
  } else if (helpFlag) {
    ShowUsage("-help entered:");
  } else if (deflateFlag) {
    RunDeflateTool();
  } else if (delBeforeFlag) {
    DeleteMessagesBefore();
  }
}
