#ifndef SERVICES_ANALYTICS_ANALYTICS_TEST_SUPPORT_H_
#define SERVICES_ANALYTICS_ANALYTICS_TEST_SUPPORT_H_

// Seams of the analytics tests: a clock that records pauses, a transport that answers from a
// script or forwards to the real one, and a gate that holds a send until the test lets it go.
// Test code only.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/analytics/analytics_clock.h"
#include "services/analytics/analytics_transport.h"

namespace analytics_test {

// Waits long enough for a busy machine, never as part of what a test checks.
inline constexpr std::chrono::seconds kPatience{30};

// Sets the process's time zone (TZ) for the object's lifetime.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// A fixed time; every pause is recorded and taken as a short real pause, so that a thread that
// polls still lets the others run.
class FakeClock : public AnalyticsFramework::AnalyticsClock {
 public:
  std::chrono::system_clock::time_point now() const override { return now_; }
  void sleepFor(std::chrono::milliseconds duration) override {
    {
      std::lock_guard lock(mutex_);
      pauses_.push_back(duration);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<std::chrono::milliseconds> pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
  }

  std::chrono::system_clock::time_point now_ = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(1709644029042));  // 2024-03-05T13:07:09.042Z

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> pauses_;
};

// Holds whoever passes it while it is closed.
class SendGate {
 public:
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  void open() {
    std::lock_guard lock(mutex_);
    closed_ = false;
    changed_.notify_all();
  }
  // Blocks while closed.
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !closed_; });
    --waiting_;
  }
  // True once somebody waits at the closed gate.
  bool waitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [this] { return waiting_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  int waiting_ = 0;
};

// Answers from a script (0 once it is used up) with `replyBody`, or forwards every exchange to
// another transport; records each request first and passes the gate.
class TestTransport : public AnalyticsFramework::AnalyticsTransport {
 public:
  explicit TestTransport(std::shared_ptr<AnalyticsTransport> forward = nullptr)
      : forward_(std::move(forward)) {}

  HTTPConnectorResponse send(const HTTPConnectorRequest& request,
                             const AnalyticsFramework::ProxyCredentials& proxy,
                             tarvo::Logger* logger, std::string& responseBody) override {
    HTTPConnectorResponse result = kHTTPConnectorSuccess;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      proxies_.push_back(proxy);
      if (!script_.empty()) {
        result = script_.front();
        script_.pop_front();
      }
      responseBody = replyBody_;
    }
    gate.pass();
    return forward_ ? forward_->send(request, proxy, logger, responseBody) : result;
  }

  void script(std::deque<HTTPConnectorResponse> results, std::string replyBody = "") {
    std::lock_guard lock(mutex_);
    script_ = std::move(results);
    replyBody_ = std::move(replyBody);
  }
  std::vector<HTTPConnectorRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<AnalyticsFramework::ProxyCredentials> proxies() const {
    std::lock_guard lock(mutex_);
    return proxies_;
  }

  SendGate gate;

 private:
  const std::shared_ptr<AnalyticsTransport> forward_;
  mutable std::mutex mutex_;
  std::deque<HTTPConnectorResponse> script_;
  std::string replyBody_;
  std::vector<HTTPConnectorRequest> requests_;
  std::vector<AnalyticsFramework::ProxyCredentials> proxies_;
};

}  // namespace analytics_test

#endif  // SERVICES_ANALYTICS_ANALYTICS_TEST_SUPPORT_H_
