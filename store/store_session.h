#ifndef HERALDIX_STORE_STORE_SESSION_H_
#define HERALDIX_STORE_STORE_SESSION_H_

// One run's use of the store: the lock taken, then the store opened; closed
// and given back in the reverse order by Close or on destruction.

#include <db_cxx.h>

#include <string>

#include "store/message_store.h"
#include "store/store_lock.h"

namespace heraldix {

class StoreSession {
 public:
  StoreSession(std::string lockPath, std::string storePath);
  ~StoreSession();
  StoreSession(const StoreSession&) = delete;
  StoreSession& operator=(const StoreSession&) = delete;

  /// Takes the lock for `role` within `budgetSeconds`; once taken, opens the
  /// store (a failure is reported on standard error by the store, once, and
  /// leaves storeOpen() false while the lock stays held).
  LockOutcome Open(LockRole role, double budgetSeconds);

  /// Closes the store, then gives the lock back; nothing when not open.
  /// Returns 0, or the library's error number when closing the store (its
  /// last write-back of changes) failed.
  int Close();

  bool storeOpen() const { return store_.IsOpen(); }
  /// The store handle. REQUIRES: storeOpen().
  Db& db() { return store_.storeDb(); }
  /// Why the lock was not taken (see StoreLock::failure).
  const std::string& lockFailure() const { return lock_.failure(); }

 private:
  std::string storePath_;
  StoreLock lock_;
  MessageStore store_;
};

}  // namespace heraldix

#endif  // HERALDIX_STORE_STORE_SESSION_H_
