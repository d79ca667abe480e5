#ifndef SERVICES_ANALYTICS_ASYNCH_EVENT_PROCESSOR_H_
#define SERVICES_ANALYTICS_ASYNCH_EVENT_PROCESSOR_H_

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/analytics/analytics_event.h"

namespace tarvo {
class Logger;
}

namespace AnalyticsFramework {

class AnalyticsManager;

// The background sender of one analytics manager: a queue of events and one thread that sends
// them, so that no installer thread waits for the network to report an event. In batch mode
// (Ingest) a pass sends the first queued record together with every other queued record of the
// same batch key; otherwise each record goes alone. Records are sent in queue order.
//
// Thread safety: queueEvent, waitForQueuedEvents and stop may be called from any thread. The
// queue is guarded by one lock, never held while sending. Ownership: queued records belong to
// the processor and are destroyed once sent or discarded. The manager outlives its processor.
class AsynchEventProcessor {
 public:
  // Starts the sender thread; when no thread can be started, every queueEvent is refused.
  AsynchEventProcessor(AnalyticsManager& manager, tarvo::Logger* logger);
  // Stops the sender (see stop).
  ~AsynchEventProcessor();
  AsynchEventProcessor(const AsynchEventProcessor&) = delete;
  AsynchEventProcessor& operator=(const AsynchEventProcessor&) = delete;

  // False, destroying the record, when it has no event, there is no sender thread or the
  // processor is stopping.
  bool queueEvent(std::unique_ptr<AnalyticsData> record);
  // Waits up to `seconds` (polling every 10 ms on the manager's clock) for the queue to empty,
  // then discards what is left. A record already taken by the thread is not counted.
  bool waitForQueuedEvents(unsigned seconds);
  // The thread sends the record in progress and every record still queued, then ends; returns
  // once it has been joined. Later calls return at once.
  void stop();

 private:
  using Batch = std::vector<std::unique_ptr<AnalyticsData>>;

  enum class State { kRunning, kStopRequested, kFinished };

  void MainThreadProc();
  // Moves every queued record whose batch key is `key` to `batch`, keeping the others' order.
  void takeEventsWithKey(Batch& batch, const std::string& key);

  AnalyticsManager& manager_;
  tarvo::Logger* const logger_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<AnalyticsData>> queue_;
  State state_ = State::kRunning;

  std::mutex stopMutex_;  // one stop joins; the others wait for it
  std::thread thread_;    // last: started once everything above exists
};

}  // namespace AnalyticsFramework

#endif  // SERVICES_ANALYTICS_ASYNCH_EVENT_PROCESSOR_H_
