#ifndef HERALDIX_STORE_MESSAGE_STORE_H_
#define HERALDIX_STORE_MESSAGE_STORE_H_

// The message store: one Berkeley DB B-tree file reached through the one
// process-wide handle `storeDb`. It holds messages (digit keys) and per-user
// seen lists (keys "DOMAIN\user") in one key space.

#include <db_cxx.h>

#include <cstdio>
#include <functional>
#include <string>

#include "store/record_text.h"

/// The process-wide store handle; failures are thrown as DbException. Opened
/// in the store's environment (store/store_environment.h), so every change
/// is one logged transaction. A run that ends with it still open closes it
/// at exit as CloseStore does.
extern Db storeDb;

/// Opens the store's environment in the directory of `storePath` (recovering
/// what a killed run left), then opens or creates the B-tree there as
/// `storeDb` (1 KiB pages). Returns 0, or 1 after writing
/// "Heraldix DB: <path> <exception text>" to standard error.
/// REQUIRES: the caller holds the store's lock file.
int OpenStore(const std::string& storePath);

/// Closes `storeDb` and the environment, writing every change back to the
/// store file. Returns the library's result; failures are not reported.
int CloseStore();

/// Calls `visit(key, value)` for every record of `store` in key order. A store
/// failure ends the walk and is reported like ReportStoreError. `visit` may
/// delete the record it is given.
void ForEachRecord(Db& store, const std::function<void(const Dbt&, const Dbt&)>& visit);

/// Writes "Heraldix DB: " + the exception's text + "\n" to standard error.
void ReportStoreError(const DbException& error);

#endif  // HERALDIX_STORE_MESSAGE_STORE_H_
