/*
 * Exercises the thread wrapper through its three endings: joined by Stop, cancelled by Stop, and
 * detached. The callbacks share state with the test through the user-data pointer, so that state
 * must outlive the thread. Error variables start at -7, a value pthread_join does not return, so
 * an unchanged -7 shows that nothing was written.
 */
#include "foundation/threads/utility_thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;

void SleepThenMark(void* userData) {
  // The delay makes it likely that the thread is still running when Stop is called, so a Stop that
  // returned without joining would find the flag unset.
  std::this_thread::sleep_for(30ms);
  static_cast<std::atomic<bool>*>(userData)->store(true);
}

struct PipeReader {
  int fd;
  char byte;
};

// Blocks in read(), a cancellation point, until the pipe is closed. It keeps no local whose
// address is taken: AddressSanitizer leaves such a frame poisoned when cancellation unwinds it
// and then trips over its own check (google/sanitizers#1399).
void BlockOnPipe(void* userData) {
  auto* reader = static_cast<PipeReader*>(userData);
  while (read(reader->fd, &reader->byte, 1) > 0) {
  }
}

TEST(UtilityThreadTest, StopJoinsTheCallbackAndWritesZero) {
  UtilityThread thread(false);
  std::atomic<bool> done{false};
  pthread_t handle{};
  ASSERT_TRUE(thread.Start(SleepThenMark, &done, &handle));
  ASSERT_TRUE(thread.GetThreadHandle());
  EXPECT_TRUE(pthread_equal(handle, *thread.GetThreadHandle()));

  int error = -7;
  EXPECT_TRUE(thread.Stop(&error, false));
  EXPECT_EQ(0, error);
  EXPECT_TRUE(done);
  EXPECT_FALSE(thread.GetThreadHandle());
  // The first join dropped the handle, so a second Stop is refused instead of joining the same
  // thread twice.
  EXPECT_FALSE(thread.Stop(&error, false));
}

TEST(UtilityThreadTest, StopWithCancelEndsABlockedThreadWithoutWritingTheError) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  PipeReader reader{fds[0], 0};
  UtilityThread thread(false);
  pthread_t handle{};
  ASSERT_TRUE(thread.Start(BlockOnPipe, &reader, &handle));

  int error = -7;
  EXPECT_TRUE(thread.Stop(&error, true));
  EXPECT_EQ(-7, error);
  EXPECT_FALSE(thread.GetThreadHandle());

  void* result = nullptr;
  // Stop with cancel does not join, so the test joins through its own copy of the handle. This
  // must come before the pipe is closed and `reader` goes out of scope, since the thread uses
  // both.
  ASSERT_EQ(0, pthread_join(handle, &result));
  EXPECT_EQ(PTHREAD_CANCELED, result);
  close(fds[0]);
  close(fds[1]);
}

TEST(UtilityThreadTest, RefusesMissingCallbackAndStopWithoutThread) {
  UtilityThread thread(false);
  int error = -7;
  EXPECT_FALSE(thread.Start(nullptr, nullptr, nullptr));
  EXPECT_FALSE(thread.GetThreadHandle());
  EXPECT_FALSE(thread.Stop(&error, false));
  EXPECT_FALSE(thread.Stop(&error, true));
  EXPECT_EQ(-7, error);
}

TEST(UtilityThreadTest, DetachedThreadRunsOnItsOwn) {
  std::atomic<bool> done{false};
  {
    UtilityThread thread(true);
    // The wrapper is destroyed at the end of this block, but `done` lives outside it for the
    // thread to write to.
    ASSERT_TRUE(thread.Start(SleepThenMark, &done, nullptr));
  }
  EXPECT_TRUE(testing_support::WaitFor([&] { return done.load(); }));
}

}  // namespace
