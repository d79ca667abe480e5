#ifndef INSTALLER_INSTALL_SUITE_WATCHDOG_TIMER_H_
#define INSTALLER_INSTALL_SUITE_WATCHDOG_TIMER_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The time the desktop-suite watchdogs wait in, so that tests can run their time-outs without
// waiting for them.
// Thread safety: any thread.
class WatchdogClock {
 public:
  virtual ~WatchdogClock() = default;
  // With `lock` held on entry and on return: waits on `wakeUp` until `done` holds (true) or
  // `timeout` of this clock's time has passed (false).
  virtual bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeUp,
                       std::chrono::milliseconds timeout, const std::function<bool()>& done) = 0;
};

std::shared_ptr<WatchdogClock> SystemWatchdogClock();

// The wake-up of one watcher, living as long as the manager that owns the watcher, so a thread
// that signals it can never reach a destroyed event. The watcher arms it for as long as it
// watches; a signal while it is armed wakes the current or the next wait (several count as
// one), a signal while nobody watches is dropped. interrupt() wakes the watcher and makes every
// wait return kInterrupted at once until resume(); owners use it to end the watcher before they
// join it.
// Thread safety: any thread; one watcher at a time.
class WatchdogTimer {
 public:
  enum class Wake { kSignalled, kTimedOut, kInterrupted };

  // Arms the timer for its scope.
  class Armed {
   public:
    explicit Armed(WatchdogTimer& timer) : timer_(timer) { timer_.arm(); }
    ~Armed() { timer_.disarm(); }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;

   private:
    WatchdogTimer& timer_;
  };

  // Disarms the timer when the scope ends: a watcher thread that its starter armed holds one.
  class DisarmOnExit {
   public:
    explicit DisarmOnExit(WatchdogTimer& timer) : timer_(timer) {}
    ~DisarmOnExit() { timer_.disarm(); }
    DisarmOnExit(const DisarmOnExit&) = delete;
    DisarmOnExit& operator=(const DisarmOnExit&) = delete;

   private:
    WatchdogTimer& timer_;
  };

  // `stopWhen` (may be empty) is the program's shutdown flag: once it holds, waits end as
  // interrupted within a tenth of a second.
  WatchdogTimer(std::shared_ptr<WatchdogClock> clock, std::function<bool()> stopWhen);
  WatchdogTimer(const WatchdogTimer&) = delete;
  WatchdogTimer& operator=(const WatchdogTimer&) = delete;

  // Forgets an earlier signal and starts watching.
  void arm();
  void disarm();
  // Waits for a signal and consumes it.
  Wake wait(std::chrono::milliseconds timeout);
  // True when the timer was armed and is now signalled.
  bool signalIfArmed();
  bool isArmed() const;
  void interrupt();
  void resume();

 private:
  bool stopped() const { return interrupted_ || (stopWhen_ && stopWhen_()); }

  std::shared_ptr<WatchdogClock> clock_;
  std::function<bool()> stopWhen_;
  mutable std::mutex mutex_;
  std::condition_variable wakeUp_;
  bool armed_ = false;
  bool signalled_ = false;
  bool interrupted_ = false;
};

#endif  // INSTALLER_INSTALL_SUITE_WATCHDOG_TIMER_H_
