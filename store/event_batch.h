#ifndef HERALDIX_STORE_EVENT_BATCH_H_
#define HERALDIX_STORE_EVENT_BATCH_H_

// The events of one request to the events endpoint, stored all or none in one
// transaction; a delivery remembered from an earlier request (a sender's
// retry) is passed over.

#include <db_cxx.h>

#include <string>
#include <vector>

#include "platform/clock.h"

namespace heraldix {

struct BatchEvent {
  std::string text;         // already cleaned
  std::string deliveryKey;  // empty: never passed over
};

struct BatchOutcome {
  int stored = 0;
  int repeated = 0;  // passed over as already stored
};

/// Stores `events` in `store` at moment `now` (each a millisecond after the
/// one before when they meet), in order, all in one transaction with the
/// delivery log. Failures are thrown as DbException, with nothing stored.
/// REQUIRES: the caller holds the store's lock.
BatchOutcome StoreEventBatch(Db& store, const std::vector<BatchEvent>& events, ClockReading now);

}  // namespace heraldix

#endif  // HERALDIX_STORE_EVENT_BATCH_H_
