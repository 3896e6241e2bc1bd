/*
 * Keeps delivery keys in a side database, each with its expiry as decimal text. A lookup compares
 * the expiry itself, so an expired record counts as forgotten even before ForgetExpired removes
 * it. Reads and writes run in the caller's transaction and so stand or fall with the caller's
 * other changes.
 */
#include "store/delivery_log.h"

#include <cstdlib>

#include "store/side_database.h"

namespace heraldix {

namespace {

// The expiry of a record's value; 0 (long expired) when it is none.
unsigned long ExpiryOf(const Dbt& value) {
  const std::string text = SideRecordBytes(value);
  // Nineteen digits always fit a 64-bit unsigned long, so strtoul cannot overflow. A value refused
  // here reads as 0, which makes ForgetExpired delete the record.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return std::strtoul(text.c_str(), nullptr, 10);
}

}  // namespace

DeliveryLog::DeliveryLog(Db& store) : db_(OpenSideDatabase(store, kDeliveriesFileName, 4096, true)) {}

DeliveryLog::~DeliveryLog() {
  // An exception leaving a destructor would end the program.
  try {
    db_->close(0);
  } catch (const DbException&) {
    // The environment's checkpoint reports a store that failed.
  }
}

bool DeliveryLog::Remembers(const std::string& key, unsigned long now, DbTxn* transaction) {
  Dbt keyRecord = SideRecord(key);
  Dbt value;
  if (db_->get(transaction, &keyRecord, &value, 0) == DB_NOTFOUND) return false;
  return ExpiryOf(value) > now;
}

void DeliveryLog::Remember(const std::string& key, unsigned long now, DbTxn* transaction) {
  Dbt keyRecord = SideRecord(key);
  const std::string expiry = std::to_string(now + kDeliveryMemorySeconds);
  Dbt value = SideRecord(expiry);
  db_->put(transaction, &keyRecord, &value, 0);
}

void DeliveryLog::ForgetExpired(unsigned long now, DbTxn* transaction) {
  Dbc* cursor = nullptr;
  db_->cursor(transaction, &cursor, 0);
  try {
    Dbt key;
    Dbt value;
    while (cursor->get(&key, &value, DB_NEXT) == 0) {
      if (ExpiryOf(value) <= now) cursor->del(0);
    }
  } catch (const DbException&) {
    // The cursor must be closed before the caller aborts the transaction it belongs to.
    cursor->close();
    throw;
  }
  cursor->close();
}

}  // namespace heraldix
