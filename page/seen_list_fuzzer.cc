// Feeds arbitrary stored values to the seen-list reader and writer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "page/seen_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace heraldix;
  const std::string value(reinterpret_cast<const char*>(data), size);
  const std::string joined = JoinSeenList(ParseSeenList(value));
  // Writing back and reading again must be stable.
  if (JoinSeenList(ParseSeenList(joined)) != joined) __builtin_trap();
  return 0;
}
