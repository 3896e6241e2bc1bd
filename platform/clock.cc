#include "platform/clock.h"

#include <time.h>

#include <cstring>

namespace heraldix {

ClockReading ReadClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return ClockReading{static_cast<unsigned long>(now.tv_sec),
                      static_cast<int>(now.tv_nsec / 1000000)};
}

bool ToLocalTime(long long seconds, std::tm* local) {
  std::memset(local, 0, sizeof *local);
  // localtime_r need not read TZ itself: read it once, before the first use.
  static const bool zoneRead = (tzset(), true);
  (void)zoneRead;
  time_t moment = static_cast<time_t>(seconds);
  if (localtime_r(&moment, local) != nullptr) return true;
  std::memset(local, 0, sizeof *local);
  return false;
}

}  // namespace heraldix
