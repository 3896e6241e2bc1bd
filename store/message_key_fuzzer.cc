// Feeds arbitrary keys to the key readers and both timestamp forms.
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/message_key.h"
#include "store/timestamp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace heraldix;
  const std::string key(reinterpret_cast<const char*>(data), size);
  SplitMessageKey(key);
  if (IsMessageKey(key)) {
    ListTimestamp(key);
    SpokenTimestamp(key);
  }
  return 0;
}
