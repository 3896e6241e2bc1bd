#include "store/message_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>

#include "store/store_environment.h"

namespace {

// Declared before `storeDb`, so that it outlives the handle at exit.
std::unique_ptr<DbEnv> storeEnvironment;

}  // namespace

Db storeDb(nullptr, 0);

namespace {

// Some runs end with std::exit while the store is open (a failed add, a
// refused command line). Declared after `storeDb`, this closes the store
// before the handle is destroyed, whichever way the run ends.
struct CloseStoreAtExit {
  ~CloseStoreAtExit() {
    if (storeEnvironment != nullptr) CloseStore();
  }
} closeStoreAtExit;

}  // namespace

namespace {

std::string DirectoryOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The temporary file Berkeley DB creates a new store under, without a log,
// before renaming it.
std::string CreationFilePath(const std::string& storePath) {
  std::string::size_type nameStart = storePath.rfind('/') + 1;  // 0 when there is no '/'
  return storePath.substr(0, nameStart) + "__db." + storePath.substr(nameStart);
}

// What was found at the store's path before it was opened.
struct StoreFile {
  int permissions = 0;    // its permission bits; 0 when there was no file
  bool removed = false;   // an empty file, removed to be created afresh
};

// Clears what would keep the store from opening, with one look at its file:
// - no store, but a creation file left by a run killed while creating it:
//   without its removal every later open waits for that file forever;
// - an empty store file: it holds nothing, but the library refuses it inside
//   an environment, so it goes and the store is created in its place.
// REQUIRES: the caller holds the store's lock file, so no other run creates.
StoreFile ClearWayToStore(const std::string& storePath) {
  struct stat info {};
  if (stat(storePath.c_str(), &info) != 0) {
    if (errno == ENOENT) unlink(CreationFilePath(storePath).c_str());
    return StoreFile{};
  }
  StoreFile file;
  file.permissions = info.st_mode & 0777;
  file.removed = S_ISREG(info.st_mode) && info.st_size == 0 && unlink(storePath.c_str()) == 0;
  return file;
}

// Replaces `storeDb` by a fresh, unopened handle in `environment` (none when
// null). A handle may not be opened twice, nor used at all once closed.
void RenewHandle(DbEnv* environment) {
  storeDb.~Db();
  new (&storeDb) Db(environment, 0);
}

// Log files get the store's permissions, so that whoever may write the store
// may write them too.
void OpenInEnvironment(const std::string& storePath, int permissions) {
  storeEnvironment = OpenStoreEnvironment(DirectoryOf(storePath), permissions);
  RenewHandle(storeEnvironment.get());
  storeDb.set_pagesize(1024);
  storeDb.open(nullptr, FileNameOf(storePath).c_str(), nullptr, DB_BTREE,
               DB_CREATE | DB_AUTO_COMMIT, 0644);
}

// A failed open can leave the handle half open (a file of named databases is
// refused only at the end of the open) and still able to write. A fresh,
// unopened handle in its place makes every later operation fail as on any
// store that did not open. (A closed handle may not be used at all.)
void DiscardHandle() { RenewHandle(nullptr); }

}  // namespace

int OpenStore(const std::string& storePath) {
  const StoreFile found = ClearWayToStore(storePath);
  try {
    OpenInEnvironment(storePath, found.permissions);
    if (found.removed) chmod(storePath.c_str(), found.permissions);
    return 0;
  } catch (const DbException& error) {
    std::fprintf(stderr, "Heraldix DB: %s %s\n", storePath.c_str(), error.what());
    std::fflush(stderr);
    DiscardHandle();
    return 1;
  }
}

int CloseStore() {
  int result = 0;
  try {
    // In the environment the checkpoint below writes the pages back.
    result = storeDb.close(storeEnvironment != nullptr ? DB_NOSYNC : 0);
  } catch (const DbException& error) {
    result = error.get_errno();
  }
  if (storeEnvironment != nullptr) {
    int closed = CloseStoreEnvironment(storeEnvironment.get());
    if (result == 0) result = closed;
    storeEnvironment.reset();
  }
  return result;
}

void ReportStoreError(const DbException& error) {
  std::fprintf(stderr, "Heraldix DB: %s\n", error.what());
  std::fflush(stderr);
}

void ForEachRecord(Db& store, const std::function<void(const Dbt&, const Dbt&)>& visit) {
  Dbc* cursor = nullptr;
  try {
    store.cursor(nullptr, &cursor, 0);
    Dbt key;
    Dbt value;
    while (cursor->get(&key, &value, DB_NEXT) == 0) visit(key, value);
    cursor->close();
  } catch (const DbException& error) {
    ReportStoreError(error);
  }
}
