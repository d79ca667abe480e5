/*
 * Checks that both kinds of lock shut out other threads, and that the named kind can be taken
 * again by its owner.
 */
#include "foundation/threads/named_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// True when another thread can take the lock right now.
bool FreeForOtherThread(NamedLock& lock) {
  std::atomic<bool> taken{false};
  // A separate thread is needed because a recursive mutex would let its owner in again.
  std::thread other([&] {
    lock.Lock();
    taken = true;
    lock.Unlock();
  });
  other.join();
  return taken;
}

TEST(NamedLockTest, NamedLockIsRecursiveAndFreeAfterMatchingUnlocks) {
  NamedLock lock("com.zelvo.test.lock");
  EXPECT_FALSE(lock.IsUnnamed());
  lock.Lock();
  lock.Lock();
  lock.Unlock();
  lock.Unlock();
  EXPECT_TRUE(FreeForOtherThread(lock));
}

TEST(NamedLockTest, GuardExcludesOtherThreadsUntilItEnds) {
  for (const char* name : {"", "named"}) {
    NamedLock lock(name);
    std::atomic<bool> entered{false};
    // Declared outside the guard's scope, since joining while the guard holds the lock would
    // deadlock.
    std::thread other;
    {
      NamedLockGuard guard(lock);
      other = std::thread([&] {
        NamedLockGuard inner(lock);
        entered = true;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_FALSE(entered) << "name '" << name << "'";
    }
    other.join();
    EXPECT_TRUE(entered) << "name '" << name << "'";
  }
}

TEST(NamedLockTest, CountersStayConsistentUnderContention) {
  NamedLock lock("");
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        NamedLockGuard guard(lock);
        // The counter is a plain int, so only the lock prevents lost increments; 4 threads times
        // 10000 must give 40000.
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace
