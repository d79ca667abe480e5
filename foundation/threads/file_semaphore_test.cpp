/*
 * Runs FileSemaphore against real System V semaphore sets, mostly keyed by a temporary key file
 * and a key id. Forked children play the other processes, because units and user counts are undone
 * per process. Several tests also check that the set itself is gone once its last user has left.
 * IsAvailable and the probe answer true when a unit is taken, so EXPECT_FALSE on them means that
 * nobody holds one.
 */
#include "foundation/threads/file_semaphore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "foundation/threads/semaphore_set.h"
#include "foundation/threads/testdata/forked_child.h"
#include "foundation/threads/testdata/semaphore_key_file.h"

namespace {

using testing_support::ForkedChild;
using testing_support::SemaphoreKeyFile;

// Location codes other than 0 and 1 take the name as the key path.
constexpr int32_t kLocationPath = 2;

TEST(FileSemaphoreTest, KeyPathFollowsTheLocationCode) {
  const std::string home = FileSemaphore::KeyPathFor(FileSemaphore::kLocationHome, nullptr);
  ASSERT_FALSE(home.empty());
  // An empty name counts as no name, and 7 stands for the codes that use the name as the path.
  const struct {
    int32_t location;
    const char* name;
    std::string expected;
  } cases[] = {
      {0, nullptr, "/tmp"},        {0, "", "/tmp"},         {0, "lock", "/tmp/lock"},
      {1, "lock", home + "/lock"}, {7, "/var/x", "/var/x"}, {7, nullptr, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, FileSemaphore::KeyPathFor(c.location, c.name))
        << c.location << " " << (c.name ? c.name : "(null)");
  }
}

TEST(FileSemaphoreTest, OneSlotIsHeldByOneProcessAtATime) {
  SemaphoreKeyFile keyFile;
  const std::string path = keyFile.path();
  FileSemaphore mine(11, 1, kLocationPath, path.c_str(), false);
  ASSERT_TRUE(mine.TryAcquire());

  ForkedChild other([&path](ForkedChild& self) {
    FileSemaphore theirs(11, 1, kLocationPath, path.c_str(), false);
    // The child tries once per request and answers with the result; 'q' ends it with 0, while a
    // zero from Receive ends it with 1, which the final Wait would show.
    while (char request = self.Receive()) {
      if (request == 'q') return 0;
      self.Send(theirs.TryAcquire() ? 'y' : 'n');
    }
    return 1;
  });
  ASSERT_TRUE(other.started());
  other.Send('t');
  EXPECT_EQ('n', other.Receive());
  ASSERT_TRUE(mine.Release());
  other.Send('t');
  EXPECT_EQ('y', other.Receive());
  EXPECT_FALSE(mine.TryAcquire());

  other.Send('q');
  EXPECT_EQ(0, other.Wait());
  EXPECT_TRUE(mine.TryAcquire()) << "the ended process gives its unit back";
}

TEST(FileSemaphoreTest, KilledHolderFreesItsUnitAndStopsCountingAsUser) {
  SemaphoreKeyFile keyFile;
  const std::string path = keyFile.path();
  ForkedChild holder([&path](ForkedChild& self) {
    FileSemaphore theirs(12, 1, kLocationPath, path.c_str(), true);
    self.Send(theirs.TryAcquire() ? 'y' : 'n');
    // The child blocks here with its unit still held. Being killed, it never runs its destructor,
    // so only the undo at process exit can free the unit.
    self.Receive();
    return 0;
  });
  // Waiting for the answer makes sure the child has the unit before this process tries for it.
  ASSERT_EQ('y', holder.Receive());
  {
    // The inner scope ends this object before the set is looked up. With the child's user count
    // undone, the destructor lowers the count from 1 to 0 and removes the set.
    FileSemaphore mine(12, 1, kLocationPath, path.c_str(), true);
    EXPECT_FALSE(mine.TryAcquire());
    holder.Kill();
    EXPECT_TRUE(mine.TryAcquire());
  }
  EXPECT_FALSE(keyFile.SetExists(12)) << "the last user removes the set";
}

TEST(FileSemaphoreTest, ProbeReportsHoldersAndLeavesNoSetBehind) {
  SemaphoreKeyFile keyFile;
  const char* path = keyFile.path().c_str();
  // With no holder the value is 255, and 255 < 255 is false. One taken unit makes it 254, which
  // reads as in use.
  EXPECT_FALSE(IsFileSemaphoreAvailable(13, 255, kLocationPath, path, false));
  EXPECT_FALSE(keyFile.SetExists(13));
  {
    FileSemaphore holder(13, 255, kLocationPath, path, false);
    ASSERT_TRUE(holder.TryAcquire());
    // The probe raises the user count from 1 to 2 and lowers it again, so it leaves the holder's
    // set in place.
    EXPECT_TRUE(IsFileSemaphoreAvailable(13, 255, kLocationPath, path, false));
    EXPECT_TRUE(holder.IsAvailable());
    ASSERT_TRUE(holder.Release());
    EXPECT_FALSE(holder.IsAvailable());
  }
  EXPECT_FALSE(keyFile.SetExists(13));
}

TEST(FileSemaphoreTest, UnopenableSemaphoreIsNeverTakenAndProbesAsInUse) {
  FileSemaphore noPath(14, 1, kLocationPath, nullptr, false);
  EXPECT_FALSE(noPath.IsOpen());
  EXPECT_FALSE(noPath.TryAcquire());
  // With no set open the answer is initialCount > 0, here 1 > 0.
  EXPECT_TRUE(noPath.IsAvailable());
  EXPECT_TRUE(IsFileSemaphoreAvailable(14, 1, kLocationPath, "/nonexistent/zov/key", false));
}

TEST(FileSemaphoreTest, SecondTryAcquireHoldsStillOneUnit) {
  SemaphoreKeyFile keyFile;
  const char* path = keyFile.path().c_str();
  FileSemaphore holder(15, 2, kLocationPath, path, false);
  ASSERT_TRUE(holder.TryAcquire());
  // The first take lowers the count from 2 to 1; this one returns true without touching it, so a
  // single Release restores 2.
  ASSERT_TRUE(holder.TryAcquire());
  ASSERT_TRUE(holder.Release());
  EXPECT_FALSE(holder.IsAvailable()) << "no unit may stay taken after Release";
}

TEST(FileSemaphoreTest, IdsAgreeingInTheLowByteShareOneSemaphore) {
  SemaphoreKeyFile keyFile;
  const char* path = keyFile.path().c_str();
  // 257 is 0x101 and 513 is 0x201, so both have the low byte 1 and ftok gives one key.
  FileSemaphore first(257, 1, kLocationPath, path, false);
  FileSemaphore second(513, 1, kLocationPath, path, false);
  ASSERT_TRUE(first.TryAcquire());
  EXPECT_FALSE(second.TryAcquire());
}

// Another process removes a set when it was its last user; one that opened the set meanwhile
// must go on with a fresh set rather than report the semaphore busy or lose track of its unit.
TEST(FileSemaphoreTest, SetRemovedByItsLastUserIsOpenedAfresh) {
  SemaphoreKeyFile keyFile;
  const char* path = keyFile.path().c_str();
  const auto removeSet = [&keyFile] {
    // Size 0 and no flags make semget find an existing set but never create one.
    const int set = semget(keyFile.Key(17), 0, 0);
    return set >= 0 && semctl(set, 0, IPC_RMID) == 0;
  };

  FileSemaphore taker(17, 1, kLocationPath, path, false);
  ASSERT_TRUE(taker.IsOpen());
  ASSERT_TRUE(removeSet());
  // The first attempt fails on the removed set; TryAcquire then opens a new one with count 1 and
  // takes from that.
  EXPECT_TRUE(taker.TryAcquire());
  FileSemaphore other(17, 1, kLocationPath, path, false);
  EXPECT_FALSE(other.TryAcquire()) << "the unit was taken in the set that others now open";

  ASSERT_TRUE(removeSet());
  EXPECT_TRUE(taker.Release()) << "a removed set took the unit with it";

  FileSemaphore prober(17, 1, kLocationPath, path, false);
  ASSERT_TRUE(removeSet());
  // The value is read again from a fresh set: 1 < 1 is false.
  EXPECT_FALSE(prober.IsAvailable()) << "a removed set is no holder";
}

TEST(FileSemaphoreTest, MissingKeyFileIsMadeForTheKeyAndRemovedAgain) {
  const std::string name = "zov-fsem-" + std::to_string(getpid());
  FileSemaphore semaphore(16, 1, FileSemaphore::kLocationTmp, name.c_str(), false);
  EXPECT_TRUE(semaphore.IsOpen());
  // The constructor unlinks the key file it made; the open set is reached by its id and no longer
  // needs it.
  EXPECT_NE(0, access(("/tmp/" + name).c_str(), F_OK));
  EXPECT_TRUE(semaphore.TryAcquire());
}

}  // namespace
