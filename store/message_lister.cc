#include "store/message_lister.h"

#include <string>

#include "store/message_key.h"
#include "store/message_store.h"
#include "store/timestamp.h"

namespace heraldix {

namespace {

// "<shown key> : <value>\n", written piece by piece: a listing of a large store
// makes no text per record.
void WriteRecordLine(const Dbt& key, const Dbt& value, std::FILE* out) {
  const std::string keyText = RecordText(key);
  if (IsMessageKey(keyText)) {
    char shown[kListTimestampRoom];
    std::fwrite(shown, 1, FormatListTimestamp(keyText, shown), out);
  } else {
    WriteVisibly(keyText.data(), keyText.size(), out);
  }
  std::fputs(" : ", out);
  WriteRecordText(value, out);
  std::fputc('\n', out);
}

}  // namespace

bool ListMessages(Db& store, std::FILE* out) {
  return ForEachRecord(store,
                [out](const Dbt& key, const Dbt& value) { WriteRecordLine(key, value, out); });
}

}  // namespace heraldix
