#include "foundation/logging/log_clock.h"

#include <time.h>

#include <cerrno>

namespace tarvo {

LogTime LogClock::Now() {
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return {static_cast<int64_t>(now.tv_sec), static_cast<int32_t>(now.tv_nsec / 1000)};
}

int64_t LogClock::MonotonicMicros() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void LogClock::SleepMicros(int64_t micros) {
  if (micros <= 0) return;
  timespec remaining{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

LogClock& SystemLogClock() {
  static LogClock clock;
  return clock;
}

}  // namespace tarvo
