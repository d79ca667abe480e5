#include "foundation/threads/events.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

struct TarvoEventsIntl {
  std::mutex mutex;
  // Measures time-outs on the steady clock, so changing the wall clock cannot stretch them.
  std::condition_variable condition;
  bool notSignalled = true;
};

namespace {

// Longer waits are treated as unlimited; this also keeps the clock arithmetic in range.
constexpr uint64_t kLongestTimedWait = uint64_t{1} << 40;  // about 35 years

}  // namespace

Tarvo_Event_t CreateEvnt() {
  try {
    return std::make_unique<TarvoEventsIntl>().release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::system_error&) {
    return nullptr;
  }
}

int SetEvnt(Tarvo_Event_t event) {
  if (!event) return 0;
  std::lock_guard<std::mutex> lock(event->mutex);
  event->notSignalled = false;
  event->condition.notify_one();
  return 0;
}

int WaitforEvent(Tarvo_Event_t event, uint64_t milliseconds) {
  if (!event) return 2;
  std::unique_lock<std::mutex> lock(event->mutex);
  if (milliseconds >= kLongestTimedWait) {
    event->condition.wait(lock, [event] { return !event->notSignalled; });
  } else {
    // Each wake-up without the signal waits the full time again.
    const auto timeout = std::chrono::milliseconds(milliseconds);
    while (event->notSignalled) {
      if (event->condition.wait_for(lock, timeout) == std::cv_status::timeout) break;
    }
  }
  // Consume the signal under the same lock that saw it, so a set that comes after a time-out
  // stays pending for the next wait.
  const bool signalled = !event->notSignalled;
  event->notSignalled = true;
  return signalled ? 0 : 1;
}

int DestroyEvent(Tarvo_Event_t event) {
  if (!event) return -1;
  std::unique_ptr<TarvoEventsIntl> owned(event);
  return 0;
}
