/*
 * Moves the sending of analytics events onto one background thread. Callers push records into a
 * queue under a lock, and the thread takes them out, singly or grouped by batch key, and hands
 * them to the manager with the lock released. The state decides whether new records are accepted,
 * and a stop lets the thread empty the queue before it is joined.
 */
#include "services/analytics/asynch_event_processor.h"

#include <chrono>
#include <system_error>

#include "foundation/logging/logger.h"
#include "services/analytics/analytics_manager.h"

namespace AnalyticsFramework {
namespace {

constexpr char kCategory[] = "AsynchEventProcessor";
constexpr std::chrono::milliseconds kQueuePoll{10};

}  // namespace

AsynchEventProcessor::AsynchEventProcessor(AnalyticsManager& manager, tarvo::Logger* logger)
    : manager_(manager), logger_(logger) {
  // A failed thread start doesn't escape the constructor: the state becomes finished, so
  // queueEvent refuses records that nothing would send.
  try {
    thread_ = std::thread(&AsynchEventProcessor::MainThreadProc, this);
  } catch (const std::system_error& error) {
    tarvo::LogTo(logger_, tarvo::kLogLevelError, kCategory, "Failed to start the async thread: %s",
                 error.what());
    state_ = State::kFinished;
  }
}

AsynchEventProcessor::~AsynchEventProcessor() { stop(); }

bool AsynchEventProcessor::queueEvent(std::unique_ptr<AnalyticsData> record) {
  if (!record || !record->event) return false;
  {
    // State check and push share one lock, so a record can't slip in after the thread has seen an
    // empty queue and a stop request.
    std::lock_guard lock(mutex_);
    if (state_ == State::kRunning) {
      queue_.push_back(std::move(record));
      wake_.notify_one();
      return true;
    }
  }
  tarvo::LogTo(logger_, tarvo::kLogLevelInfo, kCategory,
               "Thread is not live or event is not created. So event will NOT not be sent");
  return false;
}

bool AsynchEventProcessor::waitForQueuedEvents(unsigned seconds) {
  tarvo::LogTo(logger_, tarvo::kLogLevelInfo, kCategory,
               "Waiting for maximum %u seconds before discarding all queued up events.", seconds);
  // Three seconds make 3 * 1000 / 10 = 300 polls, and zero seconds make none, so the queue is
  // discarded at once. The 64-bit product can't overflow for a large argument.
  const uint64_t polls = static_cast<uint64_t>(seconds) * 1000 / kQueuePoll.count();
  auto queued = [this] {
    std::lock_guard lock(mutex_);
    return queue_.size();
  };
  for (uint64_t poll = 0; poll < polls && queued() != 0; ++poll) {
    manager_.clock().sleepFor(kQueuePoll);
  }
  // The leftovers are swapped out and destroyed after the lock is released, so callers of
  // queueEvent don't wait for that.
  std::deque<std::unique_ptr<AnalyticsData>> discarded;
  {
    std::lock_guard lock(mutex_);
    discarded.swap(queue_);
  }
  if (!discarded.empty()) {
    tarvo::LogTo(logger_, tarvo::kLogLevelInfo, kCategory,
                 "Discarding all the queued up events. Total %zu events will be discared",
                 discarded.size());
  }
  return true;
}

void AsynchEventProcessor::stop() {
  std::lock_guard stopping(stopMutex_);
  {
    std::lock_guard lock(mutex_);
    // A finished state is kept, and only a running one turns into a stop request.
    if (state_ == State::kRunning) state_ = State::kStopRequested;
    wake_.notify_one();
  }
  // Not joinable means that the thread never started or an earlier stop has joined it.
  if (!thread_.joinable()) return;
  tarvo::LogTo(logger_, tarvo::kLogLevelInfo, kCategory,
               "Waiting for the async thread to get the task completed");
  thread_.join();
  tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kCategory, "Cleaning up the event queue");
}

void AsynchEventProcessor::takeEventsWithKey(Batch& batch, const std::string& key) {
  std::deque<std::unique_ptr<AnalyticsData>> others;
  // With keys A, B, A queued and key A asked for, both A records go to the batch in order and B
  // stays.
  for (auto& record : queue_) {
    if (record->batchKey == key) {
      batch.push_back(std::move(record));
    } else {
      others.push_back(std::move(record));
    }
  }
  queue_.swap(others);
}

void AsynchEventProcessor::MainThreadProc() {
  const bool batchMode = manager_.isBatchMode();
  for (;;) {
    Batch batch;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty() || state_ != State::kRunning; });
      // A stop ends the thread only once everything queued has been sent.
      if (queue_.empty()) break;
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
      // The key is a reference into the first record. It stays valid while the batch grows,
      // because the vector moves only the pointers and not the record.
      if (batchMode) takeEventsWithKey(batch, batch.front()->batchKey);
    }
    if (!batchMode) {
      tarvo::LogTo(logger_, tarvo::kLogLevelInfo, kCategory, "Event with guid '%s' is being sent",
                   batch.front()->event->guid().c_str());
    }
    // The manager gets plain pointers; the batch owns the records until the end of this pass. The
    // result isn't looked at, so a record that fails isn't queued again.
    std::vector<AnalyticsData*> records;
    for (const auto& record : batch) records.push_back(record.get());
    manager_.sendEvents(records);
  }
  {
    std::lock_guard lock(mutex_);
    state_ = State::kFinished;
  }
  tarvo::LogTo(logger_, tarvo::kLogLevelInfo, kCategory,
               "Async thread is completed. Now exiting from function.");
}

}  // namespace AnalyticsFramework
