/*
 * Tests the thread pool, the worker thread beneath it, the job queues and the states of a job.
 * Scripted jobs are put into the fixture's queues, a pool or a single worker runs them, and the
 * tests watch counters, thread states and queue lengths. Worker threads change these at their own
 * pace, so most checks on them wait for a condition, and a direct check is made where the call
 * itself sets the value. Jobs report through objects owned by the test, because the job may be
 * destroyed as soon as it is done.
 */
#include "download/engine/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "download/engine/engine_test_timings.h"
#include "download/engine/worker_thread.h"
#include "tests/support/wait_for.h"

namespace dle {
namespace {

using std::chrono::milliseconds;
using testing_support::WaitFor;

// A job whose execute returns what the test scripts, recording which thread ran it.
class ScriptedJob : public BaseJob {
 public:
  // Lives outside the job, which the worker destroys when it is done. The fields are atomic
  // because the worker writes them while the test reads.
  struct Log {
    std::atomic<int> runs{0};
    std::atomic<int> lastThread{-1};
    std::atomic<int> errors{0};
  };
  // The results must not be empty, since the last one is repeated once the script runs out.
  ScriptedJob(int32_t index, Log& log, std::vector<int32_t> results,
              int32_t stateAfterFailure = JOB_IDLE)
      : BaseJob(index), log_(log), results_(std::move(results)),
        stateAfterFailure_(stateAfterFailure) {}

  int32_t execute(int32_t threadIndex) override {
    // Stored before runs is raised, so a test that has seen the run count also sees the right
    // thread.
    log_.lastThread = threadIndex;
    const int run = log_.runs++;
    // With {1, 1, 0} the first two runs return 1, and the third and later ones return 0.
    const int32_t result = results_[std::min<size_t>(run, results_.size() - 1)];
    if (result == JOB_RESULT_DONE) setState(JOB_DONE);
    if (result == JOB_RESULT_PAUSED) setState(PAUSED_STATE);
    // The worker reads this state after onError: ERROR_STATE drops the job, and another state
    // sends it back to the queue.
    if (result == JOB_RESULT_FAILED) setState(stateAfterFailure_);
    return result;
  }
  bool onError() override {
    ++log_.errors;
    return true;
  }

 private:
  Log& log_;
  std::vector<int32_t> results_;
  int32_t stateAfterFailure_;
};

// Runs until told to stop; ignores stop requests when asked to, but not termination.
class LongJob : public BaseJob {
 public:
  LongJob(bool ignoreStop, std::atomic<bool>& started, std::atomic<int>& terminated)
      : BaseJob(9), ignoreStop_(ignoreStop), started_(started), terminated_(terminated) {}
  int32_t execute(int32_t) override {
    setState(JOB_RUNNING);
    started_ = true;
    for (;;) {
      // Checked ahead of the stop request, so termination ends the job even when ignoreStop_ is
      // set.
      if (cancelled_) break;
      if (!ignoreStop_ && state() == JOB_STOP_REQUESTED) break;
      std::this_thread::sleep_for(milliseconds(1));
    }
    // Must be set before returning: stopAndJoin polls for this state while holding the lock the
    // worker needs after execute.
    setState(JOB_STOPPED);
    return JOB_RESULT_GIVE_BACK;
  }
  bool terminate() override {
    // Counts the calls, so a test can tell a forced end from one the job made itself.
    ++terminated_;
    cancelled_ = true;
    return true;
  }

 private:
  bool ignoreStop_;
  std::atomic<bool>& started_;
  std::atomic<int>& terminated_;
  std::atomic<bool> cancelled_{false};
};

// Answered with a back-off just as the stop comes: its transfer ends paused, not stopped.
class PausedAtStopJob : public BaseJob {
 public:
  explicit PausedAtStopJob(std::atomic<bool>& started) : BaseJob(8), started_(started) {}
  int32_t execute(int32_t) override {
    setState(JOB_RUNNING);
    started_ = true;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The limit keeps a lost stop from hanging the test run for good.
      stopAsked_.wait_for(lock, std::chrono::seconds(60),
                          [this] { return state() == JOB_STOP_REQUESTED; });
    }
    setState(PAUSED_STATE);
    return JOB_RESULT_PAUSED;
  }
  bool requestStop() override {
    {
      // The state changes under the mutex, so the waiting job cannot check it, miss the change and
      // then sleep through the notification.
      std::lock_guard<std::mutex> lock(mutex_);
      BaseJob::requestStop();
    }
    stopAsked_.notify_all();
    return true;
  }

 private:
  std::atomic<bool>& started_;
  std::mutex mutex_;
  std::condition_variable stopAsked_;
};

// Each test gets its own timings and queues, and may adjust the timings before it builds a thread.
// The queues outlive the pools and threads declared in the test body.
class ThreadPoolTest : public ::testing::Test {
 protected:
  EngineTimings timings_ = dle_test::FastTimings();
  JobPoolContainer pools_;
};

TEST_F(ThreadPoolTest, JobStatesFollowPauseResumeAndStop) {
  ScriptedJob::Log log;
  ScriptedJob job(0, log, {0});
  // An idle job has nothing to interrupt, so the pause succeeds and leaves it idle. A running job
  // is merely asked to pause, and reaches the paused state by itself.
  EXPECT_TRUE(job.pauseJob());
  EXPECT_EQ(job.state(), JOB_IDLE);
  EXPECT_TRUE(job.resumeJob());
  EXPECT_EQ(job.state(), JOB_RUNNING);
  EXPECT_TRUE(job.pauseJob());
  EXPECT_EQ(job.state(), JOB_PAUSE_REQUESTED);
  job.setState(JOB_RUNNING);
  EXPECT_TRUE(job.requestStop());
  EXPECT_EQ(job.state(), JOB_STOP_REQUESTED);
  job.setState(JOB_DONE);
  EXPECT_FALSE(job.pauseJob());
  EXPECT_EQ(job.state(), JOB_DONE);
  EXPECT_FALSE(job.resumeJob());
  // A finished job refuses pause and resume but accepts a stop, which moves it from done to
  // stopped.
  EXPECT_TRUE(job.requestStop());
  EXPECT_EQ(job.state(), JOB_STOPPED);
}

TEST_F(ThreadPoolTest, QueuesKeepOrderAndRefuseNull) {
  ScriptedJob::Log log;
  EXPECT_FALSE(pools_.enqueueJob(nullptr, POOL_DOWNLOAD));
  // Kind 7 names neither queue: the call reports success, yet the lengths checked below do not
  // count this job.
  EXPECT_TRUE(pools_.enqueueJob(std::make_unique<ScriptedJob>(1, log, std::vector<int32_t>{0}), 7));
  EXPECT_EQ(pools_.queueLength(POOL_DOWNLOAD), 0u);
  pools_.enqueueJob(std::make_unique<ScriptedJob>(1, log, std::vector<int32_t>{0}), POOL_DOWNLOAD);
  // Put in after job 1 but at the front, so job 2 is the one popped first.
  pools_.enqueueJobAtFront(std::make_unique<ScriptedJob>(2, log, std::vector<int32_t>{0}),
                           POOL_DOWNLOAD);
  pools_.enqueueJob(std::make_unique<ScriptedJob>(3, log, std::vector<int32_t>{0}),
                    POOL_SERIALIZATION);
  EXPECT_EQ(pools_.queueLength(POOL_DOWNLOAD), 2u);
  EXPECT_EQ(pools_.queueLength(POOL_SERIALIZATION), 1u);
  std::unique_ptr<BaseJob> job;
  ASSERT_TRUE(pools_.popNextJob(job, POOL_DOWNLOAD));
  EXPECT_EQ(job->index(), 2);
  pools_.clear();
  BaseJob* before = job.get();
  // A pop from an empty queue leaves the caller's pointer alone, so the caller must clear an old
  // job itself.
  EXPECT_FALSE(pools_.popNextJob(job, POOL_SERIALIZATION));
  EXPECT_EQ(job.get(), before);
}

TEST_F(ThreadPoolTest, DeactivateTakesTheHighestAndActivateTheFirstInactive) {
  ThreadPool pool(&pools_, timings_);
  ASSERT_TRUE(pool.create(3));
  EXPECT_EQ(pool.activeCount(), 0u);
  pool.activateAll();
  EXPECT_EQ(pool.activeCount(), 3u);
  pool.deactivateOne();
  EXPECT_EQ(pool.activeCount(), 2u);
  // pause() sets only the pausing state, and the thread's own loop completes the move, hence the
  // wait.
  EXPECT_TRUE(WaitFor([&] { return pool.threadStates()[2] == THREAD_PAUSED; }));
  EXPECT_EQ(pool.threadStates()[1], THREAD_RUNNING);

  ScriptedJob::Log log;
  // Threads 2 and 1 are now inactive, which leaves thread 0 to run the job.
  pool.deactivateOne();
  pools_.enqueueJob(std::make_unique<ScriptedJob>(0, log, std::vector<int32_t>{0}), POOL_DOWNLOAD);
  ASSERT_TRUE(WaitFor([&] { return log.runs == 1; }));
  EXPECT_EQ(log.lastThread, 0);

  pool.activateNext();
  EXPECT_EQ(pool.activeCount(), 2u);
  // No wait is needed here, because resume() sets the running state before it returns.
  EXPECT_EQ(pool.threadStates()[1], THREAD_RUNNING);
  EXPECT_EQ(pool.threadStates()[2], THREAD_PAUSED);
  pool.activateNext();
  // All three threads are active by now, so this call finds none to activate and the count stays
  // at 3.
  pool.activateNext();
  EXPECT_EQ(pool.activeCount(), 3u);

  pool.pauseAll();
  // pauseAll returns once the threads have paused, so their states can be read directly.
  for (const auto& [index, state] : pool.threadStates()) EXPECT_EQ(state, THREAD_PAUSED);
  pool.stopAll();
  EXPECT_EQ(pool.threadCount(), 0u);
  EXPECT_FALSE(pool.initialised());
}

TEST_F(ThreadPoolTest, FailedJobsAreRetriedAtTheFrontOrDropped) {
  ScriptedJob::Log retried;
  ScriptedJob::Log dropped;
  // Fails twice and succeeds on the third run, which gives two calls of onError.
  pools_.enqueueJob(std::make_unique<ScriptedJob>(0, retried, std::vector<int32_t>{1, 1, 0}),
                    POOL_DOWNLOAD);
  pools_.enqueueJob(
      std::make_unique<ScriptedJob>(1, dropped, std::vector<int32_t>{1}, ERROR_STATE),
      POOL_DOWNLOAD);
  ThreadPool pool(&pools_, timings_);
  // A single thread makes the order of the jobs certain.
  ASSERT_TRUE(pool.create(1));
  pool.activateAll();
  ASSERT_TRUE(WaitFor([&] { return retried.runs == 3 && dropped.runs == 1; }));
  // The retried job ran three times before the next job in the queue got its turn.
  EXPECT_EQ(retried.errors, 2);
  EXPECT_TRUE(WaitFor([&] { return pools_.queueLength(POOL_DOWNLOAD) == 0; }));
  // Leaves time for a second run to show up, should the dropped job have been queued again.
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(dropped.runs, 1);
  EXPECT_EQ(dropped.errors, 1);
}

TEST_F(ThreadPoolTest, AJobPausedByItsErrorPausesItsThreadAndWaitsFirstInTheQueue) {
  ScriptedJob::Log paused;
  ScriptedJob::Log other;
  // Result 2 ends the first run as paused, and 0 completes the job on the second.
  pools_.enqueueJob(std::make_unique<ScriptedJob>(0, paused, std::vector<int32_t>{2, 0}),
                    POOL_DOWNLOAD);
  pools_.enqueueJob(std::make_unique<ScriptedJob>(1, other, std::vector<int32_t>{0}),
                    POOL_DOWNLOAD);
  ThreadPool pool(&pools_, timings_);
  ASSERT_TRUE(pool.create(1));
  pool.activateAll();
  ASSERT_TRUE(WaitFor([&] { return paused.runs == 1; }));
  ASSERT_TRUE(WaitFor([&] { return pool.threadStates()[0] == THREAD_PAUSED; }));
  std::this_thread::sleep_for(milliseconds(20));
  // The thread paused itself, so the second job stays untouched although it is ready to run. The
  // paused job is back in the queue, which makes the length 2.
  EXPECT_EQ(other.runs, 0);
  EXPECT_EQ(pools_.queueLength(POOL_DOWNLOAD), 2u);

  // The pool still marks the thread as active, since it paused without deactivateOne, and so this
  // call reaches it.
  pool.resumeActive();
  ASSERT_TRUE(WaitFor([&] { return paused.runs == 2 && other.runs == 1; }));
}

TEST_F(ThreadPoolTest, AJobThatIgnoresStopIsTerminatedAtTheLimit) {
  for (bool ignoreStop : {false, true}) {
    std::atomic<bool> started{false};
    std::atomic<int> terminated{0};
    // A job that honours the stop gets a limit no busy machine runs out of; the limits of one
    // that ignores it are reached after a few polls, and it then has all the time it needs.
    timings_.stopForceAtPoll = ignoreStop ? 20 : 60000;
    timings_.stopAbandonAtPoll = 120000;
    pools_.enqueueJob(std::make_unique<LongJob>(ignoreStop, started, terminated), POOL_DOWNLOAD);
    WorkerThread thread(timings_);
    ASSERT_TRUE(thread.init(POOL_DOWNLOAD, &pools_, 0));
    ASSERT_TRUE(thread.run());
    thread.resume();
    // The stop has to meet a job that is already executing; an earlier one would end the thread
    // without any polling.
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    thread.stopAndJoin();
    EXPECT_EQ(thread.state(), THREAD_STOPPED);
    // The job that ignores the stop is terminated at poll 20, once and not again on later polls.
    EXPECT_EQ(terminated, ignoreStop ? 1 : 0);
    // The stopped job was given back to the front of the queue.
    EXPECT_EQ(pools_.queueLength(POOL_DOWNLOAD), 1u);
    // The job left in the queue refers to this pass's counters and would be the first one the next
    // pass takes.
    pools_.clear();
  }
}

TEST_F(ThreadPoolTest, StoppingAPausedThreadDoesNotWaitForTheJobItHolds) {
  WorkerThread thread(timings_);
  // Kind 2 is neither of the two known queues, and after the refused init the thread will not run.
  EXPECT_FALSE(thread.init(2, &pools_));
  EXPECT_FALSE(thread.run());
  ASSERT_TRUE(thread.init(POOL_DOWNLOAD, &pools_, 0));
  ASSERT_TRUE(thread.run());
  // run() sets this state before it starts the thread, so it holds at once.
  EXPECT_EQ(thread.state(), THREAD_PAUSED);
  const auto before = std::chrono::steady_clock::now();
  thread.stopAndJoin();
  EXPECT_LT(std::chrono::steady_clock::now() - before, milliseconds(1000));
  EXPECT_FALSE(thread.pause());
}

// The idle pause bounds a paused thread's wait, but a resume or a stop ends it at once: a
// download starts as soon as its threads are activated, and a stop does not sleep it out.
TEST_F(ThreadPoolTest, APausedThreadWakesAtOnceWhenResumedOrStopped) {
  // With an hour's pause, a missed wake cannot be hidden by the wait running out.
  timings_.workerIdlePause = std::chrono::hours(1);
  ScriptedJob::Log first;
  ScriptedJob::Log second;
  pools_.enqueueJob(std::make_unique<ScriptedJob>(0, first, std::vector<int32_t>{0}), POOL_DOWNLOAD);
  WorkerThread thread(timings_);
  ASSERT_TRUE(thread.init(POOL_DOWNLOAD, &pools_, 0));
  ASSERT_TRUE(thread.run());
  thread.resume();
  ASSERT_TRUE(WaitFor([&] { return first.runs == 1; }));
  // Paused by its own loop, which then waits; a job queued meanwhile waits for the resume.
  thread.pause();
  ASSERT_TRUE(WaitFor([&] { return thread.state() == THREAD_PAUSED; }));
  pools_.enqueueJob(std::make_unique<ScriptedJob>(1, second, std::vector<int32_t>{0}), POOL_DOWNLOAD);
  thread.resume();
  EXPECT_TRUE(WaitFor([&] { return second.runs == 1; }));
  thread.pause();
  ASSERT_TRUE(WaitFor([&] { return thread.state() == THREAD_PAUSED; }));
  thread.stopAndJoin();
  EXPECT_EQ(thread.state(), THREAD_STOPPED);
}

// A stop outranks the pause a job's own error asks for: a thread paused after the stop was
// told would wait for a resume that never comes, and its join would never return.
TEST_F(ThreadPoolTest, AJobPausedByItsErrorAsTheStopComesLeavesItsThreadStopping) {
  std::atomic<bool> started{false};
  pools_.enqueueJob(std::make_unique<PausedAtStopJob>(started), POOL_DOWNLOAD);
  WorkerThread thread(timings_);
  ASSERT_TRUE(thread.init(POOL_DOWNLOAD, &pools_, 0));
  ASSERT_TRUE(thread.run());
  thread.resume();
  ASSERT_TRUE(WaitFor([&] { return started.load(); }));
  // stop() returns without joining, so the state can be examined while the job winds down.
  thread.stop();
  // The worker gives the job back after deciding whether to pause, so a length of 1 shows that the
  // decision has been made.
  ASSERT_TRUE(WaitFor([&] { return pools_.queueLength(POOL_DOWNLOAD) == 1; }));
  ASSERT_EQ(thread.state(), THREAD_STOPPING);
  // Neither call may move a stopping thread to another state.
  EXPECT_FALSE(thread.resume());
  EXPECT_FALSE(thread.pause());
  EXPECT_EQ(thread.state(), THREAD_STOPPING);
  thread.stopAndJoin();
  EXPECT_EQ(thread.state(), THREAD_STOPPED);
}

}  // namespace
}  // namespace dle
