#ifndef INSTALLER_INSTALL_SUITE_SUITE_TEST_SUPPORT_H_
#define INSTALLER_INSTALL_SUITE_SUITE_TEST_SUPPORT_H_

// Test doubles of the desktop-suite code: a watchdog clock whose waits time out only when a test
// says so, a recording message sender, and a context made of the recording fakes. Test code only.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "installer/app/application_context.h"
#include "installer/install/suite/tolvek_wrapper_helper.h"
#include "installer/install/suite/watchdog_timer.h"
#include "installer/workflow/workflow_manager.h"
#include "tests/support/fake_context.h"
#include "tests/support/test_host.h"

namespace suite_test {

// Only ends a test that would otherwise hang: far beyond what a busy machine needs.
inline constexpr auto kRealLimit = std::chrono::seconds(60);

// Waits end only when signalled or when the test expires them, one at a time, by their length.
class ManualWatchdogClock : public WatchdogClock {
 public:
  bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeUp,
               std::chrono::milliseconds timeout, const std::function<bool()>& done) override {
    Waiter waiter{0, timeout.count(), false};
    {
      std::lock_guard guard(mutex_);
      waiter.serial = ++serial_;
      ++started_[timeout.count()];
      waiters_.push_back(&waiter);
      changed_.notify_all();
    }
    bool result = false;
    for (;;) {
      if (done()) {
        result = true;
        break;
      }
      {
        std::lock_guard guard(mutex_);
        if (waiter.expired) break;
      }
      wakeUp.wait_for(lock, std::chrono::milliseconds(1));
    }
    std::lock_guard guard(mutex_);
    waiters_.remove(&waiter);
    changed_.notify_all();
    return result;
  }

  // Times out the next wait of `timeout` that has not been expired yet, once one runs.
  bool expireWait(std::chrono::milliseconds timeout) {
    std::unique_lock guard(mutex_);
    Waiter* found = nullptr;
    const bool seen = changed_.wait_for(guard, kRealLimit, [&] {
      for (Waiter* waiter : waiters_) {
        if (waiter->timeoutMs == timeout.count() && !waiter->expired &&
            waiter->serial > lastExpired_[timeout.count()]) {
          found = waiter;
          return true;
        }
      }
      return false;
    });
    if (!seen) return false;
    found->expired = true;
    lastExpired_[timeout.count()] = found->serial;
    return true;
  }

  // Waits of `timeout` started so far.
  int started(std::chrono::milliseconds timeout) {
    std::lock_guard guard(mutex_);
    return started_[timeout.count()];
  }
  // Blocks until `count` waits of `timeout` have started (false after the real limit).
  bool awaitStarted(std::chrono::milliseconds timeout, int count) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, kRealLimit,
                             [&] { return started_[timeout.count()] >= count; });
  }
  // Blocks until no wait of `timeout` runs.
  bool awaitNoneWaiting(std::chrono::milliseconds timeout) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, kRealLimit, [&] {
      for (Waiter* waiter : waiters_) {
        if (waiter->timeoutMs == timeout.count()) return false;
      }
      return true;
    });
  }

 private:
  struct Waiter {
    int64_t serial;
    int64_t timeoutMs;
    bool expired;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<Waiter*> waiters_;
  int64_t serial_ = 0;
  std::map<int64_t, int64_t> lastExpired_;
  std::map<int64_t, int> started_;
};

class RecordingSender : public SuiteMessageSender {
 public:
  void sendSuiteMessage(const std::string& name, const std::string& data) override {
    std::lock_guard lock(mutex_);
    sent_.emplace_back(name, data);
    changed_.notify_all();
  }
  std::vector<std::pair<std::string, std::string>> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  size_t count(const std::string& name) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& message : sent_) n += message.first == name ? 1 : 0;
    return n;
  }
  bool awaitCount(const std::string& name, size_t wanted) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kRealLimit, [&] {
      size_t n = 0;
      for (const auto& message : sent_) n += message.first == name ? 1 : 0;
      return n >= wanted;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> sent_;
};

// Polls `condition` until it holds or the real limit passes.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + kRealLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Hands the workflow's product actions to the manager `target` names, when there is one.
class ForwardingProductInstall : public IProductInstallManager {
 public:
  explicit ForwardingProductInstall(std::function<IProductInstallManager*()> target)
      : target_(std::move(target)) {}
  void productPerformAction(int action) override {
    if (IProductInstallManager* target = target_()) target->productPerformAction(action);
  }
  void showProductError(int code, const std::string& detail) override {
    if (IProductInstallManager* target = target_()) target->showProductError(code, detail);
  }

 private:
  std::function<IProductInstallManager*()> target_;
};

// A context of recording fakes in a temporary host, initialised in the UI role, configured as
// an in-app installer of the product "ABCD" 1.0.
class SuiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = std::make_unique<ApplicationContext>(MakeComponents());
    context_->configXml.setValue("sapCode", "abcd");
    context_->configXml.setValue("version", "1.0");
    context_->configXml.setValue("isInAppInstaller", "true");
    ASSERT_TRUE(context_->initialize(0, nullptr));
  }

  virtual ContextComponents MakeComponents() { return neighbours_.components(); }
  WorkflowManager& workflow() { return context_->workflowManager(); }
  fakes::CallJournal& journal() { return neighbours_.journal; }

  file_test::ScopedTestHost host_;
  fakes::FakeNeighbours neighbours_;
  std::unique_ptr<ApplicationContext> context_;
};

}  // namespace suite_test

#endif  // INSTALLER_INSTALL_SUITE_SUITE_TEST_SUPPORT_H_
