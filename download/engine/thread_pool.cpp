/*
 * Owns a set of worker threads and decides how many of them may take jobs from the shared queues.
 * Threads are created paused and inactive; activation resumes them and marks their entry, and
 * deactivation does the reverse. The active mark records what the pool wants, while the thread's
 * own state records what it is doing, so a paused thread can still be marked active. Stopping
 * joins the threads and returns the pool to its empty state, from which it can be created again.
 */
#include "download/engine/thread_pool.h"

#include <mutex>
#include <thread>

#include "download/engine/engine_log.h"

namespace dle {

// Both arguments are kept by address and used by the threads, so they must outlive the pool.
ThreadPool::ThreadPool(JobPoolContainer* pools, const EngineTimings& timings)
    : pools_(pools), timings_(timings) {}

ThreadPool::~ThreadPool() {
  stopAll();
}

// Any earlier threads are stopped first. It is all or nothing: if one thread fails to start, those
// already started are stopped too.
bool ThreadPool::create(uint32_t count) {
  std::lock_guard<EngineMutex> guard(lock_);
  StopAllLocked();
  for (uint32_t index = 0; index < count; ++index) {
    auto thread = std::make_unique<WorkerThread>(timings_);
    std::this_thread::sleep_for(timings_.poolThreadStartPause);
    if (!thread->init(POOL_DOWNLOAD, pools_, static_cast<int32_t>(index)) || !thread->run()) {
      EngineLog(50, "Failed to create a new worker thead .");
      StopAllLocked();
      return false;
    }
    threads_[index] = Entry{std::move(thread), false};
  }
  threadCount_ = static_cast<uint32_t>(threads_.size());
  initialised_ = true;
  return true;
}

void ThreadPool::activateAll() {
  std::lock_guard<EngineMutex> guard(lock_);
  for (auto& [index, entry] : threads_) {
    entry.thread->resume();
    entry.active = true;
  }
  activeCount_ = static_cast<uint32_t>(threads_.size());
  EngineLog(30, "thread count is %d and active thread count is %d", static_cast<int>(threadCount_),
            static_cast<int>(activeCount_));
}

void ThreadPool::activateNext() {
  std::lock_guard<EngineMutex> guard(lock_);
  EngineLog(10, "inside activate next thread api");
  // The map is ordered by index, so the lowest inactive thread is taken; deactivateOne walks
  // backwards and takes the highest active one. With none left to change, both do nothing.
  for (auto& [index, entry] : threads_) {
    if (entry.active) continue;
    entry.thread->resume();
    entry.active = true;
    ++activeCount_;
    EngineLog(30, "activating a thread - %d", static_cast<int>(index));
    return;
  }
}

void ThreadPool::deactivateOne() {
  std::lock_guard<EngineMutex> guard(lock_);
  for (auto it = threads_.rbegin(); it != threads_.rend(); ++it) {
    if (!it->second.active) continue;
    it->second.thread->pause();
    it->second.active = false;
    --activeCount_;
    EngineLog(30, "deactivating a thread - %d", static_cast<int>(it->first));
    return;
  }
}

void ThreadPool::resumeActive() {
  std::lock_guard<EngineMutex> guard(lock_);
  for (auto& [index, entry] : threads_) {
    // Reaches threads halted by pauseAll and those that paused themselves over a job's error,
    // since both keep their active mark.
    if (entry.active) entry.thread->resume();
  }
}

void ThreadPool::pauseAll() {
  std::lock_guard<EngineMutex> guard(lock_);
  // All threads are asked before the wait starts, so their jobs wind down at the same time. The
  // pool lock is held until the last one has paused, and other pool calls block meanwhile.
  for (auto& [index, entry] : threads_) entry.thread->pause();
  for (;;) {
    bool allPaused = true;
    for (auto& [index, entry] : threads_) {
      const int32_t state = entry.thread->state();
      if (state != THREAD_PAUSED && state != THREAD_STOPPED) allPaused = false;
    }
    if (allPaused) return;
    std::this_thread::sleep_for(timings_.poolPausePoll);
  }
}

void ThreadPool::cancelJobOfThread(uint32_t index) {
  std::lock_guard<EngineMutex> guard(lock_);
  auto found = threads_.find(index);
  if (found != threads_.end()) found->second.thread->cancelCurrentJob();
}

uint32_t ThreadPool::activeCount() {
  std::lock_guard<EngineMutex> guard(lock_);
  return activeCount_;
}

uint32_t ThreadPool::threadCount() {
  std::lock_guard<EngineMutex> guard(lock_);
  return threadCount_;
}

bool ThreadPool::initialised() {
  std::lock_guard<EngineMutex> guard(lock_);
  return initialised_;
}

std::map<uint32_t, int32_t> ThreadPool::threadStates() {
  std::lock_guard<EngineMutex> guard(lock_);
  std::map<uint32_t, int32_t> states;
  for (auto& [index, entry] : threads_) states[index] = entry.thread->state();
  return states;
}

void ThreadPool::stopAll() {
  std::lock_guard<EngineMutex> guard(lock_);
  StopAllLocked();
}

// The caller holds lock_.
void ThreadPool::StopAllLocked() {
  // Every thread is told first, so the jobs wind down together; then each is joined.
  for (auto& [index, entry] : threads_) entry.thread->stop();
  for (auto& [index, entry] : threads_) entry.thread->stopAndJoin();
  threads_.clear();
  threadCount_ = 0;
  activeCount_ = 0;
  initialised_ = false;
}

}  // namespace dle
