#ifndef IDENTITY_INFRA_CLOCK_H_
#define IDENTITY_INFRA_CLOCK_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace zelvo::kor::internal {

// The wall clock the identity library reads for time stamps and token times. Tests install
// another through ScopedWallClockOverride.
// Thread safety: implementations are called from every thread of the library.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual std::chrono::system_clock::time_point Now() const;
};

// The clock every reader uses: the system's unless a test installed another.
const WallClock& CurrentWallClock();

// Test hook: while it lives, CurrentWallClock() is `clock`. Install it before starting threads
// that read the time.
class ScopedWallClockOverride {
 public:
  explicit ScopedWallClockOverride(const WallClock& clock);
  ~ScopedWallClockOverride();
  ScopedWallClockOverride(const ScopedWallClockOverride&) = delete;
  ScopedWallClockOverride& operator=(const ScopedWallClockOverride&) = delete;

 private:
  const WallClock* previous_;
};

// Milliseconds since 1970-01-01 00:00 UTC, or `floor` when that is later.
uint64_t NowMillis(uint64_t floor);

// The current local time as 2020-10-20T05:37:16.042+0200: the year unpadded, two-digit month,
// day, hours, minutes and seconds, three-digit milliseconds and the zone offset east of UTC.
std::string FormatLocalIsoTimestamp();

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_CLOCK_H_
