/*
 * Checks a machine-wide mutex under real contention by running the other holder in a forked
 * process. A test sends the child one character per step and reads its reply before it looks at
 * the mutex from the parent, so the two sides are ordered without sleeps. Each test declares its
 * own key file first, which makes it the last object destroyed, after the mutexes and children
 * that use its keys.
 */
#include "foundation/threads/system_level_mutex.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/threads/testdata/forked_child.h"
#include "foundation/threads/testdata/semaphore_key_file.h"

namespace {

using namespace std::chrono_literals;
using TarvoUtils::SystemLevelMutex;
using testing_support::ForkedChild;
using testing_support::SemaphoreKeyFile;

// A child that takes the mutex when asked ('l'), gives it back ('u') and ends on 'q'.
int HoldOnRequest(ForkedChild& self, const std::string& path, int32_t id) {
  SystemLevelMutex theirs(id, path);
  // Receive gives 0 after ten silent seconds, which ends the loop with exit code 1, so an
  // abandoned child does not linger.
  while (char request = self.Receive()) {
    if (request == 'q') return 0;
    const bool ok = request == 'l' ? theirs.TryLock() : theirs.Unlock();
    self.Send(ok ? 'y' : 'n');
  }
  return 1;
}

TEST(SystemLevelMutexTest, UnusedIdIsNotLockedAndNothingIsCreated) {
  SemaphoreKeyFile keyFile;
  SystemLevelMutex mutex(21, keyFile.path());
  EXPECT_FALSE(mutex.IsLocked());
  EXPECT_TRUE(mutex.WaitUntilFree());
  // SetExists looks the set up without a create flag, so the check cannot bring the set into being
  // itself.
  EXPECT_FALSE(keyFile.SetExists(21));
}

TEST(SystemLevelMutexTest, TwoProcessesContendForOneMutex) {
  SemaphoreKeyFile keyFile;
  const std::string path = keyFile.path();
  // Capturing `path` by reference works because the body runs inside the ForkedChild constructor,
  // on the child's own copy of this stack frame.
  ForkedChild other([&path](ForkedChild& self) { return HoldOnRequest(self, path, 22); });
  SystemLevelMutex mine(22, path);

  other.Send('l');
  ASSERT_EQ('y', other.Receive());
  EXPECT_TRUE(mine.IsLocked());
  EXPECT_FALSE(mine.TryLock());
  EXPECT_FALSE(mine.WaitUntilFreeFor(50ms)) << "a held mutex must not freeze a timed waiter";

  other.Send('u');
  ASSERT_EQ('y', other.Receive());
  EXPECT_FALSE(mine.IsLocked());
  EXPECT_TRUE(mine.WaitUntilFree());
  ASSERT_TRUE(mine.TryLock());

  // The roles are now swapped: the parent holds the mutex, so the child has to be refused until
  // the parent unlocks.
  other.Send('l');
  EXPECT_EQ('n', other.Receive());
  ASSERT_TRUE(mine.Unlock());
  other.Send('l');
  EXPECT_EQ('y', other.Receive());
  other.Send('q');
  // The child took the mutex again and got no 'u', so it ends as the holder.
  EXPECT_EQ(0, other.Wait());
  EXPECT_FALSE(mine.IsLocked()) << "an ended holder frees the mutex";
}

TEST(SystemLevelMutexTest, WaiterIsReleasedWhenTheHolderUnlocks) {
  SemaphoreKeyFile keyFile;
  const std::string path = keyFile.path();
  ForkedChild other([&path](ForkedChild& self) { return HoldOnRequest(self, path, 23); });
  other.Send('l');
  ASSERT_EQ('y', other.Receive());

  ForkedChild waiter([&path](ForkedChild& self) {
    SystemLevelMutex mutex(23, path);
    // Sent before the wait begins, so the unlock may come before or during it; both orders must
    // end with exit code 0.
    self.Send('w');
    return mutex.WaitUntilFree() && !mutex.IsLocked() ? 0 : 1;
  });
  ASSERT_EQ('w', waiter.Receive());
  other.Send('u');
  ASSERT_EQ('y', other.Receive());
  EXPECT_EQ(0, waiter.Wait());
}

TEST(SystemLevelMutexTest, KilledHolderFreesTheMutex) {
  SemaphoreKeyFile keyFile;
  const std::string path = keyFile.path();
  ForkedChild holder([&path](ForkedChild& self) { return HoldOnRequest(self, path, 24); });
  holder.Send('l');
  ASSERT_EQ('y', holder.Receive());
  SystemLevelMutex mine(24, path);
  EXPECT_FALSE(mine.TryLock());
  // SIGKILL runs no destructor in the child, and Kill reaps it before returning, so TryLock sees
  // the state after its death.
  holder.Kill();
  EXPECT_TRUE(mine.TryLock());
}

TEST(SystemLevelMutexTest, RepeatedTryLockHoldsOneUnitAndDestructorFreesIt) {
  SemaphoreKeyFile keyFile;
  {
    SystemLevelMutex mutex(25, keyFile.path());
    ASSERT_TRUE(mutex.TryLock());
    ASSERT_TRUE(mutex.TryLock());
    EXPECT_TRUE(mutex.IsLocked());
    // One Unlock has to undo both TryLock calls.
    ASSERT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.IsLocked());
    EXPECT_TRUE(mutex.Unlock()) << "unlocking a mutex not held is fine";
    ASSERT_TRUE(mutex.TryLock());
  }
  SystemLevelMutex after(25, keyFile.path());
  EXPECT_FALSE(after.IsLocked());
  EXPECT_TRUE(keyFile.SetExists(25)) << "the set stays, free";
}

TEST(SystemLevelMutexTest, IdsAgreeingInTheLowByteShareOneMutex) {
  SemaphoreKeyFile keyFile;
  // 257 is 0x101 and 513 is 0x201; ftok uses the low eight bits of the id, which are 1 in both.
  SystemLevelMutex first(257, keyFile.path());
  SystemLevelMutex second(513, keyFile.path());
  ASSERT_TRUE(first.TryLock());
  EXPECT_TRUE(second.IsLocked());
  EXPECT_FALSE(second.TryLock());
}

}  // namespace
