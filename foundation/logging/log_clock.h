#ifndef FOUNDATION_LOGGING_LOG_CLOCK_H_
#define FOUNDATION_LOGGING_LOG_CLOCK_H_

#include <cstdint>

namespace tarvo {

// A wall-clock instant: whole seconds since the epoch and the microseconds within that second.
struct LogTime {
  int64_t seconds = 0;
  int32_t microseconds = 0;
};

// Every time a log target reads: the wall clock for line times, rotation stamps and the size
// check interval, and a monotonic clock with a sleep for the bounded wait of the file lock.
// Tests install fakes so nothing waits for real time-outs.
// Thread safety: implementations are called from every logging thread at once.
class LogClock {
 public:
  virtual ~LogClock() = default;
  virtual LogTime Now();
  virtual int64_t MonotonicMicros();
  virtual void SleepMicros(int64_t micros);
};

// The process's real clock.
LogClock& SystemLogClock();

}  // namespace tarvo

#endif  // FOUNDATION_LOGGING_LOG_CLOCK_H_
