/*
 * Checks the time stamp text, the floor of NowMillis and the return to the system clock. A clock
 * frozen at a chosen millisecond is installed for a scope, and the text test also sets the
 * process's time zone, so its results do not depend on the machine.
 */
#include "identity/infra/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace zelvo::kor::internal {
namespace {

class FixedClock : public WallClock {
 public:
  explicit FixedClock(int64_t millis) : millis_(millis) {}
  std::chrono::system_clock::time_point Now() const override {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(millis_));
  }

 private:
  int64_t millis_;
};

// Sets TZ for the test and puts the old value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // Copied at once, because setenv may invalidate the pointer from getenv. An unset TZ leaves
    // `old_` empty, which tells the destructor to remove the variable.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    // localtime_r need not look at TZ again by itself, so tzset makes the change take effect.
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string old_;
};

struct TimestampCase {
  const char* zone;
  int64_t millis;
  const char* expected;
};

TEST(ClockTest, FormatsLocalTimeWithMillisecondsAndZoneOffset) {
  // 2021-01-05T03:04:05.007 UTC; the zones are fixed offsets without daylight saving.
  const int64_t january = 1609815845007;
  // These zone strings count hours west of Greenwich: EET-2 prints +0200, while EST5 prints -0500
  // and falls on the previous day.
  const TimestampCase cases[] = {
      {"UTC0", january, "2021-01-05T03:04:05.007+0000"},
      {"EET-2", january, "2021-01-05T05:04:05.007+0200"},
      {"EST5", january, "2021-01-04T22:04:05.007-0500"},
      {"EET-2", 1603165036042, "2020-10-20T05:37:16.042+0200"},
  };
  for (const TimestampCase& test : cases) {
    const ScopedTimeZone zone(test.zone);
    // Declared before the override, so it is destroyed only after the old pointer is back.
    const FixedClock clock(test.millis);
    const ScopedWallClockOverride installed(clock);
    EXPECT_EQ(test.expected, FormatLocalIsoTimestamp()) << test.zone;
  }
}

TEST(ClockTest, NowMillisNeverBelowFloor) {
  const FixedClock clock(1700000000123);
  const ScopedWallClockOverride installed(clock);
  EXPECT_EQ(1700000000123u, NowMillis(0));
  EXPECT_EQ(1700000000123u, NowMillis(1700000000000));
  EXPECT_EQ(1800000000000u, NowMillis(1800000000000));
}

TEST(ClockTest, SystemClockIsTheDefault) {
  const uint64_t before = NowMillis(0);
  EXPECT_GT(before, 1600000000000u);
  {
    const FixedClock clock(5);
    const ScopedWallClockOverride installed(clock);
    EXPECT_EQ(5u, NowMillis(0));
  }
  EXPECT_GE(NowMillis(0), before);
}

}  // namespace
}  // namespace zelvo::kor::internal
