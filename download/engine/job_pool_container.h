#ifndef DOWNLOAD_ENGINE_JOB_POOL_CONTAINER_H_
#define DOWNLOAD_ENGINE_JOB_POOL_CONTAINER_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>

#include "download/engine/base_job.h"
#include "download/engine/engine_mutex.h"

namespace dle {

enum PoolKind : int {
  POOL_DOWNLOAD = 0,
  POOL_SERIALIZATION = 1,
};

// The two job queues of one file download. The queues own the jobs they hold; a job taken out
// belongs to the taker until it is queued again or deleted. Each queue's lock is held for one
// queue operation only. Thread safety: any thread.
class JobPoolContainer {
 public:
  JobPoolContainer() = default;
  virtual ~JobPoolContainer();

  bool enqueueJob(std::unique_ptr<BaseJob> job, int poolKind);
  bool enqueueJobAtFront(std::unique_ptr<BaseJob> job, int poolKind);
  // False when the queue is empty; `job` is then left as it was.
  bool popNextJob(std::unique_ptr<BaseJob>& job, int poolKind);
  size_t queueLength(int poolKind);
  // Waits until the queue holds a job or `stopping` says so, at most `wait`; false when the
  // queue is still empty.
  bool waitForJob(int poolKind, std::chrono::milliseconds wait,
                  const std::function<bool()>& stopping);
  // Wakes every thread waiting for a job of the kind, to look at `stopping` again.
  void wakeWaiters(int poolKind);
  void clear();

 private:
  bool Enqueue(std::unique_ptr<BaseJob> job, int poolKind, bool atFront, const char* refusal);

  std::deque<std::unique_ptr<BaseJob>> downloadQueue_;
  EngineMutex downloadLock_;
  std::condition_variable_any downloadQueued_;
  std::deque<std::unique_ptr<BaseJob>> serializationQueue_;
  EngineMutex serializationLock_;
  std::condition_variable_any serializationQueued_;
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_JOB_POOL_CONTAINER_H_
