/*
 * Reads the real-time clock and cuts its nanoseconds down to whole microseconds: 1999 ns gives 1.
 */
#include "foundation/logging/log_clock.h"

#include <time.h>

namespace tarvo {

LogTime LogClock::Now() {
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return {static_cast<int64_t>(now.tv_sec), static_cast<int32_t>(now.tv_nsec / 1000)};
}

LogClock& SystemLogClock() {
  static LogClock clock;
  return clock;
}

}  // namespace tarvo
