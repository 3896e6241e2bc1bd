/*
 * Uses the store only under its lock: Open first gives up what an earlier Open held, then takes
 * the lock and opens the store.
 */
#include "store/store_session.h"

#include <utility>

namespace heraldix {

StoreSession::StoreSession(std::string lockPath, std::string storePath)
    : storePath_(std::move(storePath)), lock_(std::move(lockPath)) {}

StoreSession::~StoreSession() { Close(); }

LockOutcome StoreSession::Open(LockRole role, double budgetSeconds) {
  Close();
  const LockOutcome outcome = lock_.Take(role, budgetSeconds);
  if (outcome == LockOutcome::kTaken) store_.Open(storePath_);
  return outcome;
}

int StoreSession::Close() {
  // Closed before Release, so that the last write-back still happens under the lock.
  const int closed = store_.Close();
  lock_.Release();
  return closed;
}

}  // namespace heraldix
