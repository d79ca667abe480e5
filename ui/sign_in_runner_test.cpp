// The sign-in worker: its queue, its thread's end, and the hand-back to the main thread.
#include "ui/sign_in_runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/main_thread.h"
#include "tests/support/call_journal.h"
#include "tests/support/headless_display.h"
#include "tests/support/wait_for.h"

namespace {

using testing_support::WaitFor;

class SignInWorkerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No accessibility bus: its connection is never freed.
    testing_support::UseHeadlessRendering();
    ASSERT_TRUE(platform::InitMainThread()) << "needs a display: run under ./dev test";
  }

  // What the tasks did, in the order they did it.
  fakes::CallJournal trace_;
};

TEST_F(SignInWorkerTest, TasksRunInTurnOffTheMainThreadAndResultsComeBackOnIt) {
  SignInWorker worker;
  std::atomic<bool> onMain{false};
  for (const char* name : {"url", "sso", "code"}) {
    worker.runOffMain([&, name] {
      if (platform::IsMainThread()) onMain = true;
      trace_.add(std::string("work ") + name);
      worker.postToMain([&, name] {
        trace_.add(std::string("result ") + name + (platform::IsMainThread() ? " on main" : ""));
      });
    });
  }
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return trace_.entries().size() == 6; },
                                         std::chrono::seconds(60)));
  EXPECT_FALSE(onMain);
  EXPECT_EQ(trace_.entriesStartingWith("work "),
            (std::vector<std::string>{"work url", "work sso", "work code"}));
  EXPECT_EQ(trace_.entriesStartingWith("result "),
            (std::vector<std::string>{"result url on main", "result sso on main",
                                      "result code on main"}));
}

TEST_F(SignInWorkerTest, TasksGivenFromSeveralThreadsEachRunOnceInTheirThreadsOrder) {
  constexpr int kThreads = 3;
  constexpr int kTasks = 50;
  std::vector<std::vector<int>> seen(kThreads);
  {
    SignInWorker worker;
    std::atomic<int> done{0};
    std::vector<std::thread> givers;
    for (int t = 0; t < kThreads; ++t) {
      givers.emplace_back([&, t] {
        for (int i = 0; i < kTasks; ++i) {
          // Only the worker's thread touches `seen`: the tasks run one after another.
          worker.runOffMain([&, t, i] {
            seen[t].push_back(i);
            ++done;
          });
        }
      });
    }
    for (std::thread& giver : givers) giver.join();
    ASSERT_TRUE(WaitFor([&] { return done == kThreads * kTasks; }));
  }
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

// The scheduler state of a thread of this process ('R' running, 'S' sleeping, ...).
char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

TEST_F(SignInWorkerTest, GoingWaitsForTheRunningTaskAndDropsTheQueuedOnes) {
  auto worker = std::make_unique<SignInWorker>();
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  std::atomic<int> later{0};
  worker->runOffMain([&] {
    started = true;
    while (!release) std::this_thread::yield();
    finished = true;
  });
  for (int i = 0; i < 20; ++i) worker->runOffMain([&] { ++later; });
  ASSERT_TRUE(WaitFor([&] { return started.load(); }));

  std::atomic<pid_t> ownerTid{0};
  std::atomic<bool> gone{false};
  std::thread owner([&] {
    ownerTid = gettid();
    worker.reset();
    gone = true;
  });
  // The owner goes to sleep only in the join, after it has dropped the queue.
  ASSERT_TRUE(WaitFor([&] { return gone || (ownerTid != 0 && ThreadState(ownerTid) == 'S'); }));
  EXPECT_FALSE(gone) << "the worker's thread was left running";
  release = true;
  owner.join();
  EXPECT_TRUE(finished);
  EXPECT_EQ(later, 0);
}

}  // namespace
