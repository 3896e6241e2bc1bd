/*
 * Chooses and cleans a message's text and stores it under a key made from a clock reading. Keys
 * are kept unique by trying to insert and moving one millisecond on at each collision, so storing
 * never overwrites.
 */
#include "store/message_adder.h"

#include <cstring>

#include "store/message_key.h"

namespace heraldix {

const char kRemovedTextChars[] = "\"<>'{[]}()\\";

std::string ChooseMessageText(const std::string& addText, const std::string& eventText) {
  if (!addText.empty()) return addText;
  if (!eventText.empty()) return eventText;
  return "Please define the environment variable EVENT_TEXT.";
}

std::string CleanMessageText(std::string text) {
  for (char& c : text) {
    // strchr also matches the terminating NUL of the list, so a NUL inside the text has to be
    // excluded to stay as it is.
    if (c != '\0' && std::strchr(kRemovedTextChars, c) != nullptr) c = ' ';
  }
  return text;
}

namespace {

ClockReading NextMillisecond(ClockReading moment) {
  if (++moment.milliseconds == 1000) {
    moment.milliseconds = 0;
    ++moment.seconds;
  }
  return moment;
}

}  // namespace

std::string PutMessage(Db& store, DbTxn* transaction, const std::string& text,
                       ClockReading* moment) {
  for (;; *moment = NextMillisecond(*moment)) {
    std::string key = FormatMessageKey(moment->seconds, moment->milliseconds);
    // The size counts the terminating NUL, which is therefore part of the stored key and value; a
    // lookup must include it too.
    Dbt keyRecord(const_cast<char*>(key.c_str()), static_cast<u_int32_t>(key.size() + 1));
    Dbt valueRecord(const_cast<char*>(text.c_str()), static_cast<u_int32_t>(text.size() + 1));
    // DB_NOOVERWRITE reports a taken key as a return value, while other failures arrive as
    // exceptions and end the loop.
    if (store.put(transaction, &keyRecord, &valueRecord, DB_NOOVERWRITE) != DB_KEYEXIST) {
      *moment = NextMillisecond(*moment);
      return key;
    }
  }
}

bool StoreMessage(Db& store, const std::string& text, ClockReading now, std::string* key,
                  std::string* error) {
  // `now` is this function's own copy, so the caller's reading does not move.
  try {
    *key = PutMessage(store, nullptr, text, &now);
    return true;
  } catch (const DbException& exception) {
    *error = exception.what();
    return false;
  }
}

}  // namespace heraldix
