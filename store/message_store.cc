#include "store/message_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_system.h"
#include "store/log_sequence.h"
#include "store/store_environment.h"

namespace heraldix {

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
  int permissions = 0;   // its permission bits; 0 when there was none of the run's own
  bool removed = false;  // an empty file, removed to be created afresh
};

// Clears what would keep the store from opening, with one look at its file:
// - no store, but a creation file left by a run killed while creating it:
//   without its removal every later open waits for that file forever;
// - an empty store file: it holds nothing, but the library refuses it inside
//   an environment, so it goes and the store is created in its place.
// REQUIRES: the caller holds the store's lock file, so no other run creates.
StoreFile ClearWayToStore(const std::string& storePath) {
  const FileFacts facts = LookAtFile(storePath);
  if (!facts.exists) {
    if (facts.missing) RemoveFile(CreationFilePath(storePath));
    return StoreFile{};
  }
  StoreFile file;
  // A mode is taken over only from a file of the run's own account.
  if (facts.ownedByThisRun) file.permissions = facts.permissions;
  file.removed = facts.isRegular && facts.size == 0 && RemoveFile(storePath);
  return file;
}

// Gives the store created in place of an empty one that file's permissions,
// on the open descriptor: a link renamed into its place meanwhile is not
// followed. The group's read and write stay when the folder gave them.
void KeepPermissions(Db* store, int permissions) {
  int fd = -1;
  if (store->fd(&fd) == 0) SetDescriptorPermissions(fd, permissions);
}

}  // namespace

MessageStore::MessageStore() : storeDb_(std::make_unique<Db>(nullptr, 0)) {}

MessageStore::~MessageStore() { Close(); }

void MessageStore::DiscardHandle() { storeDb_ = std::make_unique<Db>(nullptr, 0); }

bool MessageStore::Open(const std::string& storePath) {
  Close();
  const StoreFile found = ClearWayToStore(storePath);
  try {
    const std::string strangeLog =
        LogSequenceRefusal(AbsolutePath(DirectoryOf(storePath)), AbsolutePath(storePath));
    if (!strangeLog.empty()) throw DbException(("recovery refused: " + strangeLog).c_str(), EINVAL);
    // Log files get the permissions of a store of the run's own account, so
    // that whoever may write the store may write them too.
    environment_ = OpenStoreEnvironment(DirectoryOf(storePath), found.permissions);
    storeDb_ = std::make_unique<Db>(environment_.get(), 0);
    storeDb_->set_pagesize(1024);
    storeDb_->open(nullptr, FileNameOf(storePath).c_str(), nullptr, DB_BTREE,
                   DB_CREATE | DB_AUTO_COMMIT, 0644);
    if (found.removed && found.permissions != 0) KeepPermissions(storeDb_.get(), found.permissions);
    return true;
  } catch (const DbException& error) {
    std::fprintf(stderr, "Heraldix DB: %s %s\n", storePath.c_str(), error.what());
    std::fflush(stderr);
    // A failed open can leave the handle half open (a file of named databases
    // is refused only at the end of the open) and still able to write: it is
    // closed, and an unopened handle fails every later operation instead.
    DiscardHandle();
    if (environment_ != nullptr) CloseStoreEnvironment(environment_.get());
    environment_.reset();
    return false;
  }
}

int MessageStore::Close() {
  if (environment_ == nullptr) return 0;
  int result = 0;
  try {
    // In the environment the checkpoint below writes the pages back.
    result = storeDb_->close(DB_NOSYNC);
  } catch (const DbException& error) {
    result = error.get_errno();
  }
  DiscardHandle();
  int closed = CloseStoreEnvironment(environment_.get());
  if (result == 0) result = closed;
  environment_.reset();
  return result;
}

StoreCursor::StoreCursor(Db& store) { store.cursor(nullptr, &cursor_, 0); }

StoreCursor::~StoreCursor() {
  if (cursor_ == nullptr) return;
  try {
    cursor_->close();
  } catch (const DbException&) {
    // The store failed under the cursor; its handle reports that itself.
  }
}

int StoreCursor::Get(Dbt* key, Dbt* value, u_int32_t flags) {
  return cursor_->get(key, value, flags);
}

void ReportStoreError(const DbException& error) {
  std::fprintf(stderr, "Heraldix DB: %s\n", error.what());
  std::fflush(stderr);
}

bool ForEachRecord(Db& store, const std::function<void(const Dbt&, const Dbt&)>& visit) {
  try {
    StoreCursor cursor(store);
    Dbt key;
    Dbt value;
    while (cursor.Get(&key, &value, DB_NEXT) == 0) visit(key, value);
    return true;
  } catch (const DbException& error) {
    ReportStoreError(error);
    return false;
  }
}

bool HasMessage(Db& store, const std::string& key) {
  Dbt keyRecord(const_cast<char*>(key.c_str()), static_cast<u_int32_t>(key.size() + 1));
  Dbt nothing;
  nothing.set_flags(DB_DBT_PARTIAL);
  nothing.set_dlen(0);
  return store.get(nullptr, &keyRecord, &nothing, 0) != DB_NOTFOUND;
}

}  // namespace heraldix
