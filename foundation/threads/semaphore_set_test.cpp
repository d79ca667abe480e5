/*
 * Tests the semaphore_set functions on real kernel sets: creation, opening while another party is
 * still initialising, races between processes, time limits and the value range. Each test derives
 * its keys from its own SemaphoreKeyFile. The race needs forked processes, because undo on exit
 * belongs to a process, whereas a thread is enough to play a slow creator.
 */
#include "foundation/threads/semaphore_set.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/threads/testdata/forked_child.h"
#include "foundation/threads/testdata/semaphore_key_file.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ForkedChild;
using testing_support::SemaphoreKeyFile;

TEST(SemaphoreSetTest, CreatesWithInitialValuesAndLaterOpenersKeepTheCurrentValues) {
  SemaphoreKeyFile keyFile;
  const int id = semaphore_set::OpenOrCreate(keyFile.Key(1), {3, 0});
  ASSERT_GE(id, 0);
  EXPECT_EQ(3, semaphore_set::Value(id, 0));
  EXPECT_EQ(0, semaphore_set::Value(id, 1));

  // Lowers the value from 3 to 2, so a second opener that applied the initial values again would
  // show up as 3.
  ASSERT_TRUE(semaphore_set::Adjust(id, 0, -1, false));
  EXPECT_EQ(id, semaphore_set::OpenOrCreate(keyFile.Key(1), {3, 0}));
  EXPECT_EQ(2, semaphore_set::Value(id, 0)) << "a second opener must not reset the set";
  EXPECT_EQ(id, semaphore_set::OpenExisting(keyFile.Key(1), 2));
}

TEST(SemaphoreSetTest, OpenerWaitsForTheCreatorToInitialiseTheSet) {
  SemaphoreKeyFile keyFile;
  // A set made but not yet given its values, as a creator leaves it for a moment.
  const int raw = semget(keyFile.Key(2), 1, IPC_CREAT | IPC_EXCL | 0666);
  ASSERT_GE(raw, 0);

  errno = 0;
  EXPECT_EQ(-1, semaphore_set::OpenExisting(keyFile.Key(2), 1, 20ms));
  EXPECT_EQ(ETIMEDOUT, errno);
  // A timeout is not among the errors that lead OpenOrCreate to create a set, so it fails too and
  // leaves the half-made set alone.
  EXPECT_EQ(-1, semaphore_set::OpenOrCreate(keyFile.Key(2), {1}, 20ms));

  std::thread creator([raw] {
    std::this_thread::sleep_for(30ms);
    // Any successful semop stamps the last-operation time, which is the sign the opener polls for.
    // It raises the value from 0 to 1, so the opener's own 5 must not appear.
    sembuf init{0, 1, 0};
    semop(raw, &init, 1);
  });
  const int id = semaphore_set::OpenOrCreate(keyFile.Key(2), {5}, 5000ms);
  creator.join();
  EXPECT_EQ(raw, id);
  EXPECT_EQ(1, semaphore_set::Value(id, 0)) << "the creator's value stands";
}

TEST(SemaphoreSetTest, RacingCreatorsLeaveExactlyOneUnitToTake) {
  constexpr int kProcesses = 6;
  for (int round = 0; round < 5; ++round) {
    SemaphoreKeyFile keyFile;
    const key_t key = keyFile.Key(round + 1);
    std::vector<std::unique_ptr<ForkedChild>> children;
    for (int i = 0; i < kProcesses; ++i) {
      children.push_back(std::make_unique<ForkedChild>([key](ForkedChild& self) {
        // Every child waits for this go signal, so all six are running before any of them tries to
        // create the set.
        if (self.Receive() != 'g') return 1;
        const int id = semaphore_set::OpenOrCreate(key, {1});
        self.Send(id >= 0 && semaphore_set::Adjust(id, 0, -1, false) ? 'y' : 'n');
        // The unit taken is given back when its process exits. A child that left early would let
        // another take it, and the parent could count two holders.
        self.Receive();  // hold until the parent has counted
        return 0;
      }));
      ASSERT_TRUE(children.back()->started());
    }
    for (auto& child : children) child->Send('g');
    int holders = 0;
    for (auto& child : children) holders += child->Receive() == 'y' ? 1 : 0;
    EXPECT_EQ(1, holders) << "round " << round;
  }
}

TEST(SemaphoreSetTest, TimedWaitsGiveUpAndWaitPositiveTakesNothing) {
  SemaphoreKeyFile keyFile;
  const int id = semaphore_set::OpenOrCreate(keyFile.Key(3), {0});
  ASSERT_GE(id, 0);
  EXPECT_FALSE(semaphore_set::Adjust(id, 0, -1, false));
  EXPECT_EQ(EAGAIN, errno);
  EXPECT_FALSE(semaphore_set::Adjust(id, 0, -1, true, 30ms));
  EXPECT_EQ(EAGAIN, errno);
  EXPECT_FALSE(semaphore_set::WaitPositive(id, 0, 30ms));

  ASSERT_TRUE(semaphore_set::Adjust(id, 0, 1, false));
  // Lowering and raising are one operation, so the value is still 1 afterwards.
  EXPECT_TRUE(semaphore_set::WaitPositive(id, 0, 30ms));
  EXPECT_EQ(1, semaphore_set::Value(id, 0));
}

TEST(SemaphoreSetTest, RejectsValuesOutsideTheSemaphoreRange) {
  SemaphoreKeyFile keyFile;
  EXPECT_EQ(-1, semaphore_set::OpenOrCreate(keyFile.Key(4), {-1}));
  // 40000 exceeds the 32767 that a short can hold. Both values are refused before any set is made,
  // so the key stays unused.
  EXPECT_EQ(-1, semaphore_set::OpenOrCreate(keyFile.Key(4), {40000}));
  EXPECT_FALSE(keyFile.SetExists(4));
}

}  // namespace
