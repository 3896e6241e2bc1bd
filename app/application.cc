#include "app/application.h"

#include "app/root_run.h"
#include "app/run_end.h"
#include "compress/zlib_text.h"
#include "store/lock_file.h"

namespace heraldix {

Application::Application() { ReadSettings(); }

Application::~Application() { ReleaseStore(); }

bool Application::UsesStore() const {
  // -deflate, when it is the action, only reads standard input and writes
  // Zip.gz: left at a terminal it must not keep every add waiting.
  const bool deflateChosen = deflateFlag && !addFlag && !listFlag && !delAllFlag && !helpFlag;
  return !deflateChosen;
}

int Application::LockStore(int mode) {
  std::string failure;
  int result = heraldix::LockStore(mode, lockPath, &lockFd, &failure, yieldsToEvents);
  // Nothing is open yet when the lock cannot be taken.
  if (result == -1 && !failure.empty()) heraldix::EndRun(kExitLockFailed, failure + "\n", stderr);
  return result;
}

int Application::OpenStore() { return store.Open(storePath) ? 0 : 1; }

void Application::TakeStore() {
  if (!MayTakeStore(rootDir, helpFlag && !addFlag && !listFlag && !delAllFlag)) return;
  LockStore(1);
  OpenStore();
}

void Application::ReleaseStore() {
  if (lockFd == -1) return;
  store.Close();
  LockStore(0);
}

void Application::EndRun(int code, const std::string& message, std::FILE* stream) {
  ReleaseStore();
  heraldix::EndRun(code, message, stream);
}

void Application::CheckZlib() {
  ZlibFailure failure;
  if (!CheckZlibVersion(&failure)) {
    EndRun(1, failure.message, failure.toStandardOutput ? stdout : stderr);
  }
}

int Application::Dispatch() {
  if (addFlag) return AddMessage();
  if (listFlag) return ListMessages();
  if (delAllFlag) return DeleteAllMessages();
  if (helpFlag) ShowUsage("-help entered:");
  if (deflateFlag) return RunDeflateTool();
  if (delBeforeFlag) return DeleteMessagesBefore();
  return 0;
}

}  // namespace heraldix
