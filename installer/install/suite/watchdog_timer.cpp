/*
 * Lets a watcher sleep until a signal, a time-out or an interrupt, with the timer's own flags
 * under one mutex. wait() leaves the timing to the clock and reads the flags again afterwards. An
 * interrupt or shutdown wins over a signal, and a signal wins over a time-out.
 */
#include "installer/install/suite/watchdog_timer.h"

#include <algorithm>

namespace {

// How often a wait looks at conditions nobody signals (the shutdown flag).
constexpr auto kRecheck = std::chrono::milliseconds(100);

class SystemClock : public WatchdogClock {
 public:
  bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeUp,
               std::chrono::milliseconds timeout, const std::function<bool()>& done) override {
    // Fixed once, so early wake-ups don't prolong the wait: 250 ms pass in steps of at most 100,
    // 100 and 50.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      wakeUp.wait_until(lock, std::min(deadline, now + kRecheck));
    }
    return true;
  }
};

}  // namespace

std::shared_ptr<WatchdogClock> SystemWatchdogClock() { return std::make_shared<SystemClock>(); }

WatchdogTimer::WatchdogTimer(std::shared_ptr<WatchdogClock> clock, std::function<bool()> stopWhen)
    : clock_(clock ? std::move(clock) : SystemWatchdogClock()), stopWhen_(std::move(stopWhen)) {}

void WatchdogTimer::arm() {
  std::lock_guard lock(mutex_);
  armed_ = true;
  signalled_ = false;
}

void WatchdogTimer::disarm() {
  std::lock_guard lock(mutex_);
  armed_ = false;
  signalled_ = false;
}

WatchdogTimer::Wake WatchdogTimer::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (stopped()) return Wake::kInterrupted;
  if (!signalled_) {
    // The condition runs with mutex_ held, so stopWhen_ must not call back into this timer.
    clock_->waitFor(lock, wakeUp_, timeout, [this] { return signalled_ || stopped(); });
  }
  if (stopped()) return Wake::kInterrupted;
  const bool signalled = signalled_;
  signalled_ = false;
  return signalled ? Wake::kSignalled : Wake::kTimedOut;
}

bool WatchdogTimer::signalIfArmed() {
  std::lock_guard lock(mutex_);
  if (!armed_) return false;
  signalled_ = true;
  wakeUp_.notify_all();
  return true;
}

bool WatchdogTimer::isArmed() const {
  std::lock_guard lock(mutex_);
  return armed_;
}

void WatchdogTimer::interrupt() {
  std::lock_guard lock(mutex_);
  interrupted_ = true;
  wakeUp_.notify_all();
}

// arm() leaves an interrupt in force; only this call lets waits work again.
void WatchdogTimer::resume() {
  std::lock_guard lock(mutex_);
  interrupted_ = false;
}
