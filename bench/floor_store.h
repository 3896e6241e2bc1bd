#ifndef HERALDIX_BENCH_FLOOR_STORE_H_
#define HERALDIX_BENCH_FLOOR_STORE_H_

// What every floor program does around its one job: take the store's lock and
// open the store exactly as heraldix does, then close and unlock in its order.
// Written straight on the system and the library, so that a slow path in the
// program's own layers shows up as a ratio instead of hiding in the floor.

#include <db_cxx.h>

#include <memory>
#include <string>

#include "store/record_text.h"

namespace heraldix {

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

/// The store `rootDir`/Heraldix.db, a B-tree of 1 KiB pages.
class FloorStore {
 public:
  enum class Kind {
    kLogged,  // as heraldix opens it: in its private environment, every change logged
    kPlain,   // without an environment or log, as the db5.3 tools write a store
  };

  /// A closed store. `cacheBytes` sets a plain store's cache; a logged one
  /// has heraldix's own.
  explicit FloorStore(std::string rootDir, Kind kind = Kind::kLogged, u_int32_t cacheBytes = 32768);
  ~FloorStore();
  FloorStore(const FloorStore&) = delete;
  FloorStore& operator=(const FloorStore&) = delete;

  /// Opens or creates the store. Returns true; on failure writes the
  /// library's text to standard error and returns false.
  bool Open();
  /// Closes it as heraldix does. Returns true; on failure writes the
  /// library's text to standard error and returns false.
  bool Close();
  /// The open store.
  Db& db() { return *db_; }

 private:
  std::string rootDir_;
  Kind kind_;
  u_int32_t cacheBytes_;
  std::unique_ptr<DbEnv> environment_;
  std::unique_ptr<Db> db_;
};

}  // namespace heraldix

#endif  // HERALDIX_BENCH_FLOOR_STORE_H_
