#ifndef HERALDIX_STORE_MESSAGE_STORE_H_
#define HERALDIX_STORE_MESSAGE_STORE_H_

// The message store: one Berkeley DB B-tree file reached through one handle,
// `storeDb`. It holds messages (digit keys) and per-user seen lists (keys
// "DOMAIN\user") in one key space.

#include <db_cxx.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "store/record_text.h"

namespace heraldix {

/// Owns the store's environment and its handle for one run: opens them
/// (recovering what a killed run left), and closes them (writing every change
/// back to the store file) on Close or when it goes away.
/// REQUIRES: the caller holds the store's lock file from Open to Close.
class MessageStore {
 public:
  /// A store that is not open: its handle fails every operation.
  MessageStore();
  /// Closes the store when it is open.
  ~MessageStore();
  MessageStore(const MessageStore&) = delete;
  MessageStore& operator=(const MessageStore&) = delete;

  /// Opens the environment in the directory of `storePath`, then opens or
  /// creates the B-tree there (1 KiB pages). Returns true; on failure writes
  /// "Heraldix DB: <path> <exception text>" to standard error and returns
  /// false, leaving a handle that fails every operation.
  bool Open(const std::string& storePath);

  /// Closes the handle and the environment; a store that is not open is left
  /// alone. Returns 0 or the library's error number; failures are not reported.
  int Close();

  /// Whether Open succeeded and Close has not run since.
  bool IsOpen() const { return environment_ != nullptr; }

  /// The store handle. Failures are thrown as DbException.
  Db& storeDb() { return *storeDb_; }

 private:
  /// Replaces the handle by a fresh, unopened one outside any environment.
  void DiscardHandle();

  std::unique_ptr<DbEnv> environment_;
  std::unique_ptr<Db> storeDb_;  // closed before the environment
};

/// An open cursor on a store, closed when it goes away.
class StoreCursor {
 public:
  /// Opens a cursor on `store`. Failures are thrown as DbException.
  explicit StoreCursor(Db& store);
  ~StoreCursor();
  StoreCursor(const StoreCursor&) = delete;
  StoreCursor& operator=(const StoreCursor&) = delete;

  /// Steps the cursor (`flags` as Dbc::get). Returns 0, or DB_NOTFOUND past
  /// the end; other failures are thrown as DbException.
  int Get(Dbt* key, Dbt* value, u_int32_t flags);

 private:
  Dbc* cursor_ = nullptr;
};

/// Calls `visit(key, value)` for every record of `store` in key order. A store
/// failure ends the walk, is reported like ReportStoreError, and gives false.
/// `visit` may delete the record it is given.
/// Whether message `key` (without its stored NUL) is in `store`; none of its
/// value is read. Store failures are thrown as DbException.
bool HasMessage(Db& store, const std::string& key);

bool ForEachRecord(Db& store, const std::function<void(const Dbt&, const Dbt&)>& visit);

/// Writes "Heraldix DB: " + the exception's text + "\n" to standard error.
void ReportStoreError(const DbException& error);

}  // namespace heraldix

#endif  // HERALDIX_STORE_MESSAGE_STORE_H_
