/*
 * Supplies the library's time through one replaceable clock. NowMillis and FormatLocalIsoTimestamp
 * both ask CurrentWallClock, which gives the clock in a shared atomic pointer, or the system clock
 * while that pointer is null. An override swaps the pointer and later stores the earlier one back,
 * so nested overrides must end in reverse order, and a clock must outlive its override.
 */
#include "identity/infra/clock.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace zelvo::kor::internal {
namespace {

const WallClock& SystemWallClock() {
  static const WallClock clock;
  return clock;
}

std::atomic<const WallClock*>& InstalledClock() {
  static std::atomic<const WallClock*> clock{nullptr};
  return clock;
}

}  // namespace

std::chrono::system_clock::time_point WallClock::Now() const {
  return std::chrono::system_clock::now();
}

const WallClock& CurrentWallClock() {
  const WallClock* installed = InstalledClock().load();
  return installed != nullptr ? *installed : SystemWallClock();
}

ScopedWallClockOverride::ScopedWallClockOverride(const WallClock& clock)
    : previous_(InstalledClock().exchange(&clock)) {}

ScopedWallClockOverride::~ScopedWallClockOverride() { InstalledClock().store(previous_); }

uint64_t NowMillis(uint64_t floor) {
  const auto since = CurrentWallClock().Now().time_since_epoch();
  const int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A time before 1970 counts as 0, as a negative number cast to unsigned would become huge and
  // pass the floor.
  const uint64_t now = millis > 0 ? static_cast<uint64_t>(millis) : 0;
  return now < floor ? floor : now;
}

std::string FormatLocalIsoTimestamp() {
  const auto since = CurrentWallClock().Now().time_since_epoch();
  const int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // Floor division, so a time before 1970 still has its milliseconds in 0..999.
  int64_t seconds = millis / 1000;
  int64_t fraction = millis % 1000;
  // At -1 ms the division gives second 0 and remainder -1, which becomes second -1 with 999 ms.
  if (fraction < 0) {
    fraction += 1000;
    --seconds;
  }
  const time_t whole = static_cast<time_t>(seconds);
  tm local{};
  // A time that the C library cannot break down gives an empty string.
  if (localtime_r(&whole, &local) == nullptr) return {};
  char zone[16] = {};
  strftime(zone, sizeof(zone), "%z", &local);
  char text[64] = {};
  snprintf(text, sizeof(text), "%d-%02d-%02dT%02d:%02d:%02d.%03" PRId64 "%s",
           local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
           local.tm_sec, fraction, zone);
  return text;
}

}  // namespace zelvo::kor::internal
