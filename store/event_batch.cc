/*
 * Writes a batch of events and the record of their deliveries in a single transaction, so a
 * message and its delivery key are kept or lost together. The delivery log is opened only when
 * some event carries a key.
 */
#include "store/event_batch.h"

#include <algorithm>
#include <memory>

#include "store/delivery_log.h"
#include "store/message_adder.h"

namespace heraldix {

namespace {

bool AnyDeliveryKey(const std::vector<BatchEvent>& events) {
  return std::any_of(events.begin(), events.end(),
                     [](const BatchEvent& event) { return !event.deliveryKey.empty(); });
}

BatchOutcome StoreWithin(Db& store, DeliveryLog* deliveries, const std::vector<BatchEvent>& events,
                         ClockReading now, DbTxn* transaction) {
  BatchOutcome outcome;
  const unsigned long seconds = static_cast<unsigned long>(now.seconds);
  if (deliveries != nullptr) deliveries->ForgetExpired(seconds, transaction);
  for (const BatchEvent& event : events) {
    const bool remembered = !event.deliveryKey.empty() && deliveries != nullptr;
    // The lookup runs in the same transaction as Remember, so it also finds a key stored earlier
    // in this batch.
    if (remembered && deliveries->Remembers(event.deliveryKey, seconds, transaction)) {
      ++outcome.repeated;
      continue;
    }
    // PutMessage moves `now` on for the next event, while `seconds` keeps the batch's start for
    // all expiries.
    PutMessage(store, transaction, event.text, &now);
    if (remembered) deliveries->Remember(event.deliveryKey, seconds, transaction);
    ++outcome.stored;
  }
  return outcome;
}

}  // namespace

BatchOutcome StoreEventBatch(Db& store, const std::vector<BatchEvent>& events, ClockReading now) {
  // Declared outside the try block, so the log closes only after the transaction has been
  // committed or aborted.
  std::unique_ptr<DeliveryLog> deliveries;
  if (AnyDeliveryKey(events)) deliveries = std::make_unique<DeliveryLog>(store);
  DbTxn* transaction = nullptr;
  store.get_env()->txn_begin(nullptr, &transaction, 0);
  BatchOutcome outcome;
  try {
    outcome = StoreWithin(store, deliveries.get(), events, now, transaction);
  } catch (const DbException&) {
    transaction->abort();
    throw;
  }
  // Outside the try block, because a transaction handle may not be used again after commit, even a
  // failed one.
  transaction->commit(0);
  return outcome;
}

}  // namespace heraldix
