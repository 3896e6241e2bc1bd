#include "app/application.h"

#include "app/run_end.h"
#include "store/lock_file.h"
#include "store/message_store.h"

Application::Application() { ReadSettings(); }

Application::~Application() { ReleaseStore(); }

void Application::TakeStore() {
  LockStore(1);
  OpenStore();
}

void Application::ReleaseStore() {
  if (lockFd == -1) return;
  CloseStore();
  LockStore(0);
}

bool Application::UsesStore() const {
  // -deflate, when it is the action, only reads standard input and writes
  // Zip.gz: left at a terminal it must not keep every add waiting.
  const bool deflateChosen = deflateFlag && !addFlag && !listFlag && !delAllFlag && !helpFlag;
  return !deflateChosen;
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
