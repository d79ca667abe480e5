/*
 * Checks the task queue from both sides: plain posts from several threads, and calls that wait for
 * their task. Nothing queued runs until the test turns the main loop itself, which lets it fix
 * what has and has not happened at each step.
 */
#include "platform/window/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/headless_display.h"

namespace {

using std::chrono::seconds;

class MainThreadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::UseHeadlessRendering();
    ASSERT_TRUE(platform::InitMainThread()) << "needs a display: run under ./dev test";
  }
};

TEST_F(MainThreadTest, TasksFromManyThreadsRunOnTheMainThreadInEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kTasks = 500;
  // Filled by tasks on the main thread alone, one list per posting thread, so it needs no lock.
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> offMain{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen, &offMain] {
      EXPECT_FALSE(platform::IsMainThread());
      for (int i = 0; i < kTasks; ++i) {
        platform::PostToMainThread([t, i, &seen, &offMain] {
          if (!platform::IsMainThread()) ++offMain;
          seen[t].push_back(i);
        });
      }
    });
  }
  // Joining before the loop runs is fine because posting does not wait; up to 4 * 500 = 2000 tasks
  // are queued by then.
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(platform::RunMainLoopUntil(
      [&] {
        for (const auto& s : seen) {
          if (s.size() < kTasks) return false;
        }
        return true;
      },
      seconds(30)));
  EXPECT_EQ(0, offMain.load());
  for (const auto& s : seen) {
    // Value i at index i shows that nothing was lost, repeated or reordered within a thread.
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(i, s[i]);
  }
}

TEST_F(MainThreadTest, RunAndWaitRunsInlineOnTheMainThreadAndWaitsElsewhere) {
  std::vector<std::string> order;
  platform::PostToMainThread([&] { order.push_back("posted"); });
  platform::RunOnMainThreadAndWait([&] { order.push_back("inline"); });
  // The posted task is still queued here, as the loop has not turned yet.
  EXPECT_EQ((std::vector<std::string>{"inline"}), order);

  std::atomic<bool> returned{false};
  std::thread worker([&] {
    platform::RunOnMainThreadAndWait([&] {
      EXPECT_TRUE(platform::IsMainThread());
      order.push_back("waited");
    });
    returned = true;
  });
  // The worker's task queues behind the one posted first.
  EXPECT_TRUE(platform::RunMainLoopUntil([&] { return returned.load(); }, seconds(30)));
  // Joining before the loop above had run would block the thread the worker is waiting for.
  worker.join();
  EXPECT_EQ((std::vector<std::string>{"inline", "posted", "waited"}), order);
}

}  // namespace
