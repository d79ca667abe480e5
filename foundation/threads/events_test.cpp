/*
 * Drives an event through set, wait and destroy and checks the return codes. The fixture gives
 * each of its tests a fresh handle and destroys it afterwards, so a thread that uses the handle
 * has to be joined before the test body ends.
 */
#include "foundation/threads/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(nullptr, event_); }
  void TearDown() override { EXPECT_EQ(0, DestroyEvent(event_)); }

  Tarvo_Event_t event_ = CreateEvnt();
};

TEST_F(EventsTest, ZeroWaitReportsStateAndConsumesTheSignal) {
  EXPECT_EQ(1, WaitforEvent(event_, 0));
  EXPECT_EQ(0, SetEvnt(event_));
  EXPECT_EQ(0, WaitforEvent(event_, 0));
  EXPECT_EQ(1, WaitforEvent(event_, 0)) << "the wait re-arms the event";
}

TEST_F(EventsTest, SeveralSetsBeforeAWaitCountAsOne) {
  SetEvnt(event_);
  SetEvnt(event_);
  EXPECT_EQ(0, WaitforEvent(event_, 50));
  EXPECT_EQ(1, WaitforEvent(event_, 50));
}

TEST_F(EventsTest, TimedWaitLastsAtLeastItsTime) {
  const auto start = Clock::now();
  EXPECT_EQ(1, WaitforEvent(event_, 80));
  EXPECT_GE(Clock::now() - start, 80ms);
}

TEST_F(EventsTest, SetFromAnotherThreadReleasesTimedAndUnlimitedWaits) {
  // 10000 takes the timed path; the other two lie above the 2^40 ms from which WaitforEvent waits
  // without a time-out.
  for (uint64_t limit : {uint64_t{10000}, kEventWaitForever, uint64_t{1} << 62}) {
    std::thread setter([this] {
      std::this_thread::sleep_for(20ms);
      SetEvnt(event_);
    });
    EXPECT_EQ(0, WaitforEvent(event_, limit)) << limit;
    setter.join();
  }
}

TEST_F(EventsTest, SetAfterATimeOutStaysPendingForTheNextWait) {
  EXPECT_EQ(1, WaitforEvent(event_, 10));
  SetEvnt(event_);
  EXPECT_EQ(0, WaitforEvent(event_, 0));
}

TEST_F(EventsTest, EachSetReleasesOneOfTwoWaiters) {
  std::atomic<int> released{0};
  auto waiter = [this, &released] {
    if (WaitforEvent(event_, kEventWaitForever) == 0) ++released;
  };
  std::thread first(waiter);
  std::thread second(waiter);
  // This may run before either thread waits; the signal then stays pending and the first to arrive
  // consumes it.
  SetEvnt(event_);
  while (released < 1) std::this_thread::sleep_for(1ms);
  // Gives the second waiter time to slip through before the count is checked.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(1, released) << "one set releases one waiter";
  // Without this second set the remaining waiter would never return and a join would hang.
  SetEvnt(event_);
  first.join();
  second.join();
  EXPECT_EQ(2, released);
}

TEST(EventsNullHandleTest, NullHandlesAreRefused) {
  EXPECT_EQ(0, SetEvnt(nullptr));
  EXPECT_EQ(2, WaitforEvent(nullptr, 0));
  EXPECT_EQ(-1, DestroyEvent(nullptr));
}

}  // namespace
