#ifndef FOUNDATION_LOGGING_LOG_CLOCK_H_
#define FOUNDATION_LOGGING_LOG_CLOCK_H_

#include <cstdint>

namespace tarvo {

// A wall-clock instant: whole seconds since the epoch and the microseconds within that second.
struct LogTime {
  int64_t seconds = 0;
  int32_t microseconds = 0;
};

// The wall clock a log target reads for line times, rotation stamps and the size check
// interval. Tests install fakes to move time on at will.
// Thread safety: implementations are called from every logging thread at once.
class LogClock {
 public:
  virtual ~LogClock() = default;
  virtual LogTime Now();
};

// The process's real clock.
LogClock& SystemLogClock();

}  // namespace tarvo

#endif  // FOUNDATION_LOGGING_LOG_CLOCK_H_
