#include "store/message_lister.h"

#include <string>

#include "store/message_key.h"
#include "store/message_store.h"
#include "store/timestamp.h"

void ListMessages(Db& store, std::FILE* out) {
  Dbc* cursor = nullptr;
  try {
    store.cursor(nullptr, &cursor, 0);
    Dbt key;
    Dbt value;
    while (cursor->get(&key, &value, DB_NEXT) == 0) {
      std::string keyText = RecordText(key);
      std::string shown = IsMessageKey(keyText) ? ListTimestamp(keyText) : keyText;
      std::string line = shown + " : " + RecordText(value) + "\n";
      std::fwrite(line.data(), 1, line.size(), out);
    }
    cursor->close();
  } catch (const DbException& error) {
    ReportStoreError(error);
  }
}
