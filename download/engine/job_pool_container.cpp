/*
 * Keeps two independent job queues, one for downloads and one for serialization, each with its own
 * lock and condition variable. Both enqueue calls end in Enqueue, which stores the job and wakes
 * one waiter. A worker sleeps in waitForJob and then takes its job with popNextJob, while
 * wakeWaiters gets sleepers to look at their stop condition again.
 */
#include "download/engine/job_pool_container.h"

#include <mutex>

#include "download/engine/engine_log.h"

namespace dle {

JobPoolContainer::~JobPoolContainer() {
  clear();
}

// A null job is refused with the caller's own log text, so the log shows which entry point was
// used.
bool JobPoolContainer::Enqueue(std::unique_ptr<BaseJob> job, int poolKind, bool atFront,
                               const char* refusal) {
  if (!job) {
    EngineLog(50, "%s", refusal);
    return false;
  }
  std::deque<std::unique_ptr<BaseJob>>* queue = nullptr;
  EngineMutex* lock = nullptr;
  std::condition_variable_any* queued = nullptr;
  if (poolKind == POOL_DOWNLOAD) {
    queue = &downloadQueue_;
    lock = &downloadLock_;
    queued = &downloadQueued_;
  } else if (poolKind == POOL_SERIALIZATION) {
    queue = &serializationQueue_;
    lock = &serializationLock_;
    queued = &serializationQueued_;
  } else {
    return true;
  }
  {
    std::lock_guard<EngineMutex> guard(*lock);
    if (atFront) {
      queue->push_front(std::move(job));
    } else {
      queue->push_back(std::move(job));
    }
  }
  // Signalled after the lock is released, so the woken thread does not run straight into it.
  queued->notify_one();
  return true;
}

bool JobPoolContainer::enqueueJob(std::unique_ptr<BaseJob> job, int poolKind) {
  return Enqueue(std::move(job), poolKind, false,
                 "JobPoolContainer::enqueueJob : invalid parameters. ");
}

bool JobPoolContainer::enqueueJobAtFront(std::unique_ptr<BaseJob> job, int poolKind) {
  return Enqueue(std::move(job), poolKind, true,
                 "JobPoolContainer::enqueueJobAtFront : invalid parameters. ");
}

// Kinds other than POOL_DOWNLOAD select the serialization queue.
bool JobPoolContainer::popNextJob(std::unique_ptr<BaseJob>& job, int poolKind) {
  auto& queue = poolKind == POOL_DOWNLOAD ? downloadQueue_ : serializationQueue_;
  auto& lock = poolKind == POOL_DOWNLOAD ? downloadLock_ : serializationLock_;
  std::lock_guard<EngineMutex> guard(lock);
  if (queue.empty()) return false;
  job = std::move(queue.front());
  queue.pop_front();
  return true;
}

size_t JobPoolContainer::queueLength(int poolKind) {
  auto& queue = poolKind == POOL_DOWNLOAD ? downloadQueue_ : serializationQueue_;
  auto& lock = poolKind == POOL_DOWNLOAD ? downloadLock_ : serializationLock_;
  std::lock_guard<EngineMutex> guard(lock);
  return queue.size();
}

// True reserves nothing: another thread may take the job first, so the caller must still check
// what popNextJob returns.
bool JobPoolContainer::waitForJob(int poolKind, std::chrono::milliseconds wait,
                                  const std::function<bool()>& stopping) {
  auto& queue = poolKind == POOL_DOWNLOAD ? downloadQueue_ : serializationQueue_;
  auto& lock = poolKind == POOL_DOWNLOAD ? downloadLock_ : serializationLock_;
  auto& queued = poolKind == POOL_DOWNLOAD ? downloadQueued_ : serializationQueued_;
  std::unique_lock<EngineMutex> guard(lock);
  // The predicate also covers spurious wakes. It calls stopping with the queue's lock held, so
  // stopping should be brief.
  queued.wait_for(guard, wait, [&] { return !queue.empty() || stopping(); });
  return !queue.empty();
}

void JobPoolContainer::wakeWaiters(int poolKind) {
  auto& lock = poolKind == POOL_DOWNLOAD ? downloadLock_ : serializationLock_;
  auto& queued = poolKind == POOL_DOWNLOAD ? downloadQueued_ : serializationQueued_;
  // Taken once, so a waiter between its look at `stopping` and its wait cannot miss the wake.
  { std::lock_guard<EngineMutex> guard(lock); }
  queued.notify_all();
}

// Jobs are popped one by one, so their destructors run without the queue's lock.
void JobPoolContainer::clear() {
  for (int kind : {POOL_DOWNLOAD, POOL_SERIALIZATION}) {
    std::unique_ptr<BaseJob> job;
    while (popNextJob(job, kind)) job.reset();
  }
}

}  // namespace dle
