#ifndef SERVICES_ANALYTICS_ANALYTICS_CLOCK_H_
#define SERVICES_ANALYTICS_ANALYTICS_CLOCK_H_

#include <chrono>
#include <memory>

namespace AnalyticsFramework {

// The time the analytics senders stamp events with and the pauses they take (the retry pause,
// the polls of the queue wait), so that tests run them without waiting.
// Thread safety: any thread.
class AnalyticsClock {
 public:
  virtual ~AnalyticsClock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
  virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// The system's clock and sleep.
std::shared_ptr<AnalyticsClock> SystemAnalyticsClock();

}  // namespace AnalyticsFramework

#endif  // SERVICES_ANALYTICS_ANALYTICS_CLOCK_H_
