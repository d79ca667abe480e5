#ifndef DOWNLOAD_ENGINE_WORKER_THREAD_H_
#define DOWNLOAD_ENGINE_WORKER_THREAD_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "download/engine/base_job.h"
#include "download/engine/engine_mutex.h"
#include "download/engine/engine_timings.h"
#include "download/engine/job_pool_container.h"

namespace dle {

enum ThreadState : int32_t {
  THREAD_PAUSING = 0,
  THREAD_PAUSED = 1,
  THREAD_STOPPING = 2,
  THREAD_STOPPED = 3,
  THREAD_RUNNING = 4,
};

class IThread {
 public:
  virtual ~IThread() = default;
  virtual bool run() = 0;
  virtual bool pause() = 0;
  virtual bool resume() = 0;
  virtual bool stop() = 0;
  virtual int query() { return 1; }
};

// A thread that takes jobs from one queue of a file download and runs them: a downloader
// (pool kind 0) or the serializer (pool kind 1). Its state is polled by its loop; the lock
// guards the current-job pointer and every call into the current job from other threads.
// The jobs themselves run without any engine lock held.
class WorkerThread : public IThread {
 public:
  explicit WorkerThread(const EngineTimings& timings = DefaultEngineTimings());
  ~WorkerThread() override;

  bool init(int poolKind, JobPoolContainer* pools, int32_t threadIndex = 0);
  bool run() override;
  bool pause() override;
  bool resume() override;
  bool stop() override;
  // Asks the current job to stop, forces it after the stop limit and joins the thread.
  void stopAndJoin();
  // Ends the current job's transfer (the dead-connection watchdog).
  void cancelCurrentJob();

  int32_t state() const { return state_.load(); }
  int32_t threadIndex() const { return threadIndex_; }

 private:
  void ThreadProc();
  void GiveBack(std::unique_ptr<BaseJob> job);
  // A stop is final: a pause or resume that comes after it, from any thread, must not undo it,
  // or the loop would never end and its join would hang.
  bool MoveUnlessStopping(int32_t next);
  // Ends the paused loop's wait at once when resume or stop changes the state.
  void WakePaused();

  const EngineTimings& timings_;
  bool initialised_ = false;
  EngineMutex lock_;
  std::thread thread_;
  BaseJob* currentJob_ = nullptr;  // guarded by lock_; owned by the loop
  bool executing_ = false;         // guarded by lock_
  int poolKind_ = POOL_DOWNLOAD;
  JobPoolContainer* pools_ = nullptr;
  std::atomic<int32_t> state_{THREAD_PAUSED};
  int32_t threadIndex_ = 0;
  std::mutex pausedMutex_;
  std::condition_variable unpaused_;
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_WORKER_THREAD_H_
