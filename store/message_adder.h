#ifndef HERALDIX_STORE_MESSAGE_ADDER_H_
#define HERALDIX_STORE_MESSAGE_ADDER_H_

#include <db_cxx.h>

#include <string>

#include "platform/clock.h"

namespace heraldix {

/// The characters a stored message never holds: they would break the page's
/// markup or its quoted script lines.
extern const char kRemovedTextChars[];

/// The text to store: `addText` when not empty, else `eventText`, else the
/// reminder to define EVENT_TEXT.
std::string ChooseMessageText(const std::string& addText, const std::string& eventText);

/// Replaces every character of kRemovedTextChars in `text` by a blank.
std::string CleanMessageText(std::string text);

/// Stores `text` (already cleaned) under the key of `*moment`, or of the next
/// free millisecond, within `transaction` (null: a transaction of its own),
/// and moves `*moment` to the millisecond after the key used. Returns that
/// key. Failures are thrown as DbException.
std::string PutMessage(Db& store, DbTxn* transaction, const std::string& text,
                       ClockReading* moment);

/// Stores `text` (already cleaned) under the key of moment `now`. When a
/// message already has that key, the next free millisecond is used, so no
/// message replaces another. Returns the key used; on a store failure returns
/// false with the library's text in `*error`.
bool StoreMessage(Db& store, const std::string& text, ClockReading now, std::string* key,
                  std::string* error);

}  // namespace heraldix

#endif  // HERALDIX_STORE_MESSAGE_ADDER_H_
