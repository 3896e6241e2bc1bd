#ifndef HERALDIX_STORE_DELIVERY_LOG_H_
#define HERALDIX_STORE_DELIVERY_LOG_H_

// The deliveries of alerts stored lately, so that a sender's retry of one it
// thinks failed is not stored twice. They live in a small database of their
// own beside the store (kDeliveriesFileName, in the store's environment):
// key the delivery's key (its bytes), value "<expiry, seconds since 1970>",
// both without a NUL.

#include <db_cxx.h>

#include <memory>
#include <string>

namespace heraldix {

constexpr char kDeliveriesFileName[] = "Heraldix.deliveries.db";

/// How long a delivery is remembered, in seconds.
constexpr unsigned long kDeliveryMemorySeconds = 300;

/// The deliveries database, opened (created when missing) in the environment
/// of the open `store`. Failures are thrown as DbException.
/// REQUIRES: the caller holds the store's lock while it is open.
class DeliveryLog {
 public:
  explicit DeliveryLog(Db& store);
  ~DeliveryLog();
  DeliveryLog(const DeliveryLog&) = delete;
  DeliveryLog& operator=(const DeliveryLog&) = delete;

  /// Whether delivery `key` is remembered, unexpired at `now`.
  bool Remembers(const std::string& key, unsigned long now, DbTxn* transaction);
  /// Remembers delivery `key` for kDeliveryMemorySeconds from `now`.
  void Remember(const std::string& key, unsigned long now, DbTxn* transaction);
  /// Forgets every delivery expired at `now`.
  void ForgetExpired(unsigned long now, DbTxn* transaction);

 private:
  std::unique_ptr<Db> db_;
};

}  // namespace heraldix

#endif  // HERALDIX_STORE_DELIVERY_LOG_H_
