#ifndef HERALDIX_STORE_SIDE_DATABASE_H_
#define HERALDIX_STORE_SIDE_DATABASE_H_

// A side database: a small database file of its own beside the store, in the
// store's environment (the claims, the team's acknowledgements). Whoever may
// write the state folder can put the store itself in its place (a hard link,
// or a copy, which Berkeley DB knows by the same file id), and a side
// database's clean-up would then work on the messages: such a file is refused.

#include <db_cxx.h>

#include <memory>
#include <string>

namespace heraldix {

/// Opens the B-tree `fileName` (`pageSize` bytes a page) beside the open
/// `store`, in its environment, creating it only when `create`. Refuses, with
/// a DbException that names it, a file that is the store: the same file or
/// one with the store's file id. Failures are thrown as DbException.
/// REQUIRES: the caller holds the store's lock.
std::unique_ptr<Db> OpenSideDatabase(Db& store, const char* fileName, u_int32_t pageSize,
                                     bool create);

/// A side database's records are their bytes, without a NUL: the record of
/// `text`, and the bytes of `record`.
Dbt SideRecord(const std::string& text);
std::string SideRecordBytes(const Dbt& record);

/// Whether the open databases `one` and `other` are the same file or carry
/// the same file id. Failures are thrown as DbException.
bool IsSameDatabaseFile(Db& one, Db& other);

}  // namespace heraldix

#endif  // HERALDIX_STORE_SIDE_DATABASE_H_
