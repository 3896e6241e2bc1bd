// Feeds arbitrary -delbefore arguments to the date split and comparison.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "store/message_deleter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace heraldix;
  DateLimit limit{};
  if (!ParseDateLimit(std::string(reinterpret_cast<const char*>(data), size), &limit)) return 0;
  std::tm date{};
  date.tm_year = 103;
  IsOnOrBefore(date, limit);
  return 0;
}
