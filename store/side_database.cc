/*
 * Opens a database file in the store's environment and refuses it when it turns out to be the
 * store itself. The comparison needs both handles open, so the side file is opened first, then
 * compared, and closed again on a refusal or failure.
 */
#include "store/side_database.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace heraldix {

namespace {

struct stat FileOf(Db& database) {
  int fd = -1;
  // The descriptor still belongs to the database handle, so it is not closed here.
  database.fd(&fd);
  struct stat info {};
  if (fstat(fd, &info) != 0) throw DbException("the database file cannot be looked at", errno);
  return info;
}

bool SameFileId(Db& one, Db& other) {
  u_int8_t oneId[DB_FILE_ID_LEN];
  u_int8_t otherId[DB_FILE_ID_LEN];
  one.get_mpf()->get_fileid(oneId);
  other.get_mpf()->get_fileid(otherId);
  return std::memcmp(oneId, otherId, DB_FILE_ID_LEN) == 0;
}

void CloseQuietly(Db* database) {
  try {
    database->close(0);
  } catch (const DbException&) {
    // The refusal is what the caller reports.
  }
}

}  // namespace

bool IsSameDatabaseFile(Db& one, Db& other) {
  const struct stat oneFile = FileOf(one);
  const struct stat otherFile = FileOf(other);
  // A hard link shares device and inode; a copy has its own inode but still carries the store's
  // file id.
  return (oneFile.st_dev == otherFile.st_dev && oneFile.st_ino == otherFile.st_ino) ||
         SameFileId(one, other);
}

std::unique_ptr<Db> OpenSideDatabase(Db& store, const char* fileName, u_int32_t pageSize,
                                     bool create) {
  auto database = std::make_unique<Db>(store.get_env(), 0);
  database->set_pagesize(pageSize);
  database->open(nullptr, fileName, nullptr, DB_BTREE, (create ? DB_CREATE : 0) | DB_AUTO_COMMIT,
                 0644);
  bool same = true;
  try {
    same = IsSameDatabaseFile(store, *database);
  } catch (const DbException&) {
    CloseQuietly(database.get());
    // Passes on the comparison's exception, even when the close above swallowed one of its own.
    throw;
  }
  if (same) {
    CloseQuietly(database.get());
    throw DbException((std::string(fileName) +
                       " is the store itself (a hard link to it or a copy of it) and is not used")
                          .c_str(),
                      EEXIST);
  }
  return database;
}

Dbt SideRecord(const std::string& text) {
  // The record points into text without copying it, so text must outlive the record and stay
  // unchanged.
  return Dbt(const_cast<char*>(text.data()), static_cast<u_int32_t>(text.size()));
}

std::string SideRecordBytes(const Dbt& record) {
  // The length comes from the record, so a NUL among the bytes is kept.
  return std::string(static_cast<const char*>(record.get_data()), record.get_size());
}

}  // namespace heraldix
