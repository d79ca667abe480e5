#ifndef DOWNLOAD_ENGINE_THREAD_POOL_H_
#define DOWNLOAD_ENGINE_THREAD_POOL_H_

#include <cstdint>
#include <map>
#include <memory>

#include "download/engine/engine_mutex.h"
#include "download/engine/engine_timings.h"
#include "download/engine/job_pool_container.h"
#include "download/engine/worker_thread.h"

namespace dle {

// The downloader threads of one file download, by index. Threads start paused; the manager
// activates and deactivates them as the connection count changes. The pool owns its threads.
// Thread safety: every operation takes the pool lock (and inside it a thread's lock).
class ThreadPool {
 public:
  ThreadPool(JobPoolContainer* pools, const EngineTimings& timings = DefaultEngineTimings());
  ~ThreadPool();

  bool create(uint32_t count);
  void activateAll();
  void activateNext();
  void deactivateOne();
  void resumeActive();
  void pauseAll();
  void cancelJobOfThread(uint32_t index);
  uint32_t activeCount();
  uint32_t threadCount();
  void stopAll();
  bool initialised();
  // State of each thread by index (statistics).
  std::map<uint32_t, int32_t> threadStates();

 private:
  struct Entry {
    std::unique_ptr<WorkerThread> thread;
    bool active = false;
  };
  void StopAllLocked();

  JobPoolContainer* pools_;
  const EngineTimings& timings_;
  uint32_t threadCount_ = 0;
  uint32_t activeCount_ = 0;
  EngineMutex lock_;
  bool initialised_ = false;
  std::map<uint32_t, Entry> threads_;
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_THREAD_POOL_H_
