/*
 * Runs one thread that takes jobs from a queue, executes them and acts on their results. Control
 * calls change the atomic state_ first, wake the loop if it may be waiting, and then pass the
 * request on to the current job under lock_. The loop owns the job, while currentJob_ is a plain
 * pointer to it that lets other threads reach it under that lock. Call init before run; the thread
 * starts paused and takes no job until it is resumed. Jobs that are neither done nor beyond
 * recovery return to the front of the queue.
 */
#include "download/engine/worker_thread.h"

#include <cerrno>
#include <mutex>
#include <system_error>

#include "download/engine/engine_log.h"

namespace dle {

WorkerThread::WorkerThread(const EngineTimings& timings) : timings_(timings) {}

WorkerThread::~WorkerThread() {
  if (thread_.joinable()) {
    EngineLog(10, "trying to close the thread handle (%d)", threadIndex_);
    state_ = THREAD_STOPPING;
    // A std::thread that is destroyed while still joinable ends the whole program.
    thread_.join();
  }
}

bool WorkerThread::init(int poolKind, JobPoolContainer* pools, int32_t threadIndex) {
  if ((poolKind != POOL_DOWNLOAD && poolKind != POOL_SERIALIZATION) || pools == nullptr) {
    EngineLog(50, "WorkerThread::init : invalid paramters");
    initialised_ = false;
    return false;
  }
  poolKind_ = poolKind;
  pools_ = pools;
  threadIndex_ = threadIndex;
  initialised_ = true;
  return true;
}

bool WorkerThread::run() {
  if (!initialised_) {
    EngineLog(50, "Thread is not initialized, so it cannot run");
    return false;
  }
  if (thread_.joinable()) {
    EngineLog(30, "thread (%d) is already running. Closing it first", threadIndex_);
    stopAndJoin();
  }
  // Set before the thread exists: the loop leaves at once on a stopped state, which an earlier
  // stopAndJoin may have left behind.
  state_ = THREAD_PAUSED;
  try {
    thread_ = std::thread(&WorkerThread::ThreadProc, this);
  } catch (const std::system_error& error) {
    EngineLog(50, "failed to create a new thread. Fatal Error. %d", error.code().value());
    return false;
  }
  return true;
}

bool WorkerThread::pause() {
  if (!initialised_ || !MoveUnlessStopping(THREAD_PAUSING)) {
    EngineLog(40, "thread is either stopped or not initialized");
    return false;
  }
  // A loop waiting for a job notices the pause at once.
  pools_->wakeWaiters(poolKind_);
  EngineLog(10, "pausing the thread (%d)", threadIndex_);
  // The state is already changed here, so a job fetched but not yet started is held back by the
  // loop's own check.
  std::lock_guard<EngineMutex> guard(lock_);
  if (currentJob_ != nullptr) currentJob_->pauseJob();
  return true;
}

bool WorkerThread::resume() {
  if (!initialised_ || !MoveUnlessStopping(THREAD_RUNNING)) {
    EngineLog(40, "thread is either stopped or not initialized");
    return false;
  }
  WakePaused();
  EngineLog(10, "running the thread (%d)", threadIndex_);
  std::lock_guard<EngineMutex> guard(lock_);
  if (currentJob_ != nullptr) currentJob_->resumeJob();
  return true;
}

// Tells the thread and its job to end but does not wait, so several threads can wind down together
// before they are joined.
bool WorkerThread::stop() {
  if (!initialised_ || state_ == THREAD_STOPPED) return true;
  state_ = THREAD_STOPPING;
  WakePaused();
  pools_->wakeWaiters(poolKind_);
  std::lock_guard<EngineMutex> guard(lock_);
  if (currentJob_ != nullptr) currentJob_->requestStop();
  return true;
}

void WorkerThread::cancelCurrentJob() {
  std::lock_guard<EngineMutex> guard(lock_);
  // Ends the job, not the thread. The lock keeps the job from being destroyed during the call.
  if (currentJob_ != nullptr) currentJob_->terminate();
}

void WorkerThread::stopAndJoin() {
  if (!initialised_) return;
  state_ = THREAD_STOPPING;
  WakePaused();
  pools_->wakeWaiters(poolKind_);
  {
    // While this is held the loop cannot take the job away, so currentJob_ stays valid through the
    // polling. It must be released before the join, because the loop needs it to finish.
    std::lock_guard<EngineMutex> guard(lock_);
    // A job that is only held for the next pass is not running: there is nothing to wait for.
    if (currentJob_ != nullptr && executing_) {
      currentJob_->requestStop();
      for (int poll = 0;; ++poll) {
        const int32_t jobState = currentJob_->state();
        if (jobState == JOB_STOPPED || jobState == JOB_DONE) break;
        // Equality makes this happen once: with a limit of 20, the job gets 20 pauses of stopPoll
        // to stop by itself first.
        if (poll == timings_.stopForceAtPoll) {
          EngineLog(30, "forcing the job (%d) to terminate.", currentJob_->index());
          currentJob_->terminate();
        }
        if (poll >= timings_.stopAbandonAtPoll) {
          EngineLog(30, "job (%d) is still not terminated. Closing the thread handle now",
                    currentJob_->index());
          break;
        }
        std::this_thread::sleep_for(timings_.stopPoll);
      }
    }
  }
  if (thread_.joinable()) {
    EngineLog(10, "trying to close the thread handle (%d)", threadIndex_);
    thread_.join();
  }
  state_ = THREAD_STOPPED;
}

// Moves to the next state unless a stop has been told. A plain store could overwrite a stop that
// arrived just after the check; here a failed exchange reloads current and the loop checks again.
bool WorkerThread::MoveUnlessStopping(int32_t next) {
  int32_t current = state_.load();
  while (current != THREAD_STOPPING && current != THREAD_STOPPED) {
    if (state_.compare_exchange_weak(current, next)) return true;
  }
  return false;
}

void WorkerThread::WakePaused() {
  // Taken once, so a loop between its look at the state and its wait cannot miss the wake.
  { std::lock_guard<std::mutex> guard(pausedMutex_); }
  unpaused_.notify_all();
}

void WorkerThread::GiveBack(std::unique_ptr<BaseJob> job) {
  pools_->enqueueJobAtFront(std::move(job), POOL_DOWNLOAD);
}

void WorkerThread::ThreadProc() {
  std::unique_ptr<BaseJob> job;
  while (state_ != THREAD_STOPPED) {
    int32_t state = state_.load();
    if (state == THREAD_STOPPING) break;
    // If a resume or a stop came in between, the exchange fails and puts the newer state into the
    // local variable, which the checks below then use.
    if (state == THREAD_PAUSING && state_.compare_exchange_strong(state, THREAD_PAUSED)) {
      state = THREAD_PAUSED;
    }
    if (state == THREAD_PAUSED) {
      // At most the idle pause; a resume or a stop ends it at once.
      std::unique_lock<std::mutex> guard(pausedMutex_);
      unpaused_.wait_for(guard, timings_.workerIdlePause,
                         [this] { return state_ != THREAD_PAUSED; });
      continue;
    }
    if (state != THREAD_RUNNING) continue;
    {
      std::lock_guard<EngineMutex> guard(lock_);
      // A job held over from an interrupted pass is kept. A finished one is released before the
      // pop, since a pop that finds nothing leaves the pointer unchanged.
      if (!job || job->state() == JOB_DONE) {
        job.reset();
        currentJob_ = nullptr;
        pools_->popNextJob(job, poolKind_);
      }
      currentJob_ = job.get();
    }
    if (!job) {
      // Woken as soon as a job arrives or a stop comes; at most the idle pause otherwise.
      pools_->waitForJob(poolKind_, timings_.workerIdlePause,
                         [this] { return state_ != THREAD_RUNNING; });
      continue;
    }
    // Paused or stopped meanwhile: the job waits for the next running pass.
    if (state_ != THREAD_RUNNING) continue;
    {
      std::lock_guard<EngineMutex> guard(lock_);
      executing_ = true;
    }
    const int32_t result = job->execute(threadIndex_);
    std::unique_ptr<BaseJob> finished;
    {
      std::lock_guard<EngineMutex> guard(lock_);
      executing_ = false;
      // With a result outside this range the job stays held and is executed again on the next
      // running pass.
      if (result >= JOB_RESULT_DONE && result <= JOB_RESULT_GIVE_BACK) {
        // Cleared under the lock before the job is destroyed or queued, so pause and stop cannot
        // reach a job this thread no longer owns.
        currentJob_ = nullptr;
        finished = std::move(job);
      }
    }
    switch (result) {
      case JOB_RESULT_DONE:
        finished.reset();
        break;
      case JOB_RESULT_FAILED:
        // Called before the state is read, because the job's own handling may decide whether it
        // can be retried.
        finished->onError();
        if (finished->state() == ERROR_STATE) {
          EngineLog(50,
                    "WorkerThread::ThreadProc Current job is in Error State which is not "
                    "recoverable");
        } else {
          GiveBack(std::move(finished));
        }
        break;
      case JOB_RESULT_PAUSED:
        // Without this pause the loop would pop the same job from the front of the queue and run
        // it again at once.
        if (finished->state() == PAUSED_STATE) MoveUnlessStopping(THREAD_PAUSED);
        GiveBack(std::move(finished));
        break;
      case JOB_RESULT_GIVE_BACK:
        GiveBack(std::move(finished));
        break;
      default:
        break;
    }
  }
  std::lock_guard<EngineMutex> guard(lock_);
  currentJob_ = nullptr;
  // A job fetched but interrupted before it ran goes back to the queue rather than being lost with
  // the thread.
  if (job) GiveBack(std::move(job));
}

}  // namespace dle
