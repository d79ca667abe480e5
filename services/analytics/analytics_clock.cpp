/*
 * Gives analytics its real clock: the first SystemAnalyticsClock call creates one shared instance
 * that later calls return, now reads the system time and sleepFor blocks the calling thread.
 */
#include "services/analytics/analytics_clock.h"

#include <thread>

namespace AnalyticsFramework {
namespace {

class SystemClock : public AnalyticsClock {
 public:
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::now();
  }
  void sleepFor(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
};

}  // namespace

std::shared_ptr<AnalyticsClock> SystemAnalyticsClock() {
  static const std::shared_ptr<AnalyticsClock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace AnalyticsFramework
