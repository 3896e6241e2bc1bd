#ifndef HERALDIX_BENCH_FLOOR_STORE_H_
#define HERALDIX_BENCH_FLOOR_STORE_H_

// What every floor program does around its one job: take the store's lock and
// open the store exactly as heraldix does, then close and unlock in its order.
// Written straight on the system and the library, so that a slow path in the
// program's own layers shows up as a ratio instead of hiding in the floor.

#include <db_cxx.h>

#include <string>

/// How a floor waits for a lock that another process holds.
enum class LockWait {
  kPoll,   // non-blocking attempts one second apart, 60 at most
  kBlock,  // one blocking wait (F_SETLKW)
};

/// Opens `rootDir`/Heraldix.db.lck (O_RDWR | O_APPEND | O_CREAT, 0600) and
/// takes the exclusive lock on byte 0. Returns the descriptor; on failure
/// writes the reason to standard error and ends the process with status 3.
int TakeStoreLock(const std::string& rootDir, LockWait wait);

/// Releases the lock on byte 0 and closes `fd`.
void GiveStoreLock(int fd);

/// Applies heraldix's settings to `db` (1 KiB pages, `cacheBytes` of cache,
/// 32768 for the program's own) and opens or creates `rootDir`/Heraldix.db as
/// a B-tree. Returns true; on failure writes the library's text to standard
/// error and returns false.
bool OpenStoreLikeHeraldix(Db* db, const std::string& rootDir, u_int32_t cacheBytes = 32768);

/// Closes `db` with flags 0. Returns true; on failure writes the library's
/// text to standard error and returns false.
bool CloseStoreLikeHeraldix(Db* db);

/// The bytes of a key or value up to its first NUL or the end of the record.
std::string RecordText(const Dbt& record);

/// True when `text` holds only the digits 0 to 9: the record is a message.
bool IsMessageKeyText(const std::string& text);

#endif  // HERALDIX_BENCH_FLOOR_STORE_H_
