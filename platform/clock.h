#ifndef HERALDIX_PLATFORM_CLOCK_H_
#define HERALDIX_PLATFORM_CLOCK_H_

#include <ctime>

namespace heraldix {

/// One reading of the wall clock: whole seconds since 1970-01-01 00:00:00 UTC
/// and the milliseconds (0 to 999) within that second.
struct ClockReading {
  unsigned long seconds;
  int milliseconds;
};

/// Reads the system's real-time clock once.
ClockReading ReadClock();

/// Converts `seconds` to local time by the machine's time-zone rules (the TZ
/// variable is honoured). Returns false, leaving `*local` zeroed, when the
/// moment has no local time.
bool ToLocalTime(long long seconds, std::tm* local);

}  // namespace heraldix

#endif  // HERALDIX_PLATFORM_CLOCK_H_
