/*
 * Runs the workflow's lock acquisition against locks that the test itself, or a forked child,
 * holds on the fixture's key file. The outcome is read from the return value, `lockStatus`, the
 * error fields, the fake clock's slept time and fresh probe objects that try to take each lock. A
 * lock held by a test lasts as long as the pointer returned for it, so block scopes decide when it
 * becomes free again.
 */
#include "installer/install/installer_locks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "foundation/threads/testdata/forked_child.h"
#include "installer/install/installer_locks_test_fixture.h"

namespace {

using L = InstallerLocks;

TEST_F(InstallerLocksTest, TakesTheLocksAndReleasesThemWithOrWithoutTheInstallationLock) {
  ASSERT_TRUE(workflow().acquireInstallerLocks());
  EXPECT_EQ(L::kAllLocksObtained, workflow().lockStatus);
  EXPECT_FALSE(MutexFree(L::kBootstrapperLockId));
  EXPECT_FALSE(SemaphoreFree(L::kWURLockId));
  EXPECT_FALSE(keyFile_.SetExists(L::kQRMInstallationSemaphoreId)) << "the probe's set is gone";
  EXPECT_TRUE(view().alerts.empty());

  // The installation lock is taken by a call of its own, and passing true to the release leaves it
  // held. The later release with false must still free it, although `lockStatus` already says
  // released.
  ASSERT_TRUE(workflow().acquireZOVInstallationLock());
  EXPECT_FALSE(SemaphoreFree(L::kZOVInstallationLockId));

  EXPECT_TRUE(workflow().releaseInstallerLocks(true));
  EXPECT_EQ(L::kLocksReleased, workflow().lockStatus);
  EXPECT_TRUE(MutexFree(L::kBootstrapperLockId));
  EXPECT_TRUE(SemaphoreFree(L::kWURLockId));
  EXPECT_FALSE(SemaphoreFree(L::kZOVInstallationLockId)) << "kept";

  EXPECT_TRUE(workflow().releaseInstallerLocks(false));
  EXPECT_TRUE(SemaphoreFree(L::kZOVInstallationLockId));
}

TEST_F(InstallerLocksTest, BusyBootstrapperLockIsTriedBrieflyThenLongerAfterARetry) {
  const auto other = HoldMutex(L::kBootstrapperLockId);
  fakes::FakeWorkflowClock& clock = *neighbours_.clock;

  EXPECT_FALSE(workflow().acquireInstallerLocks());
  EXPECT_EQ(L::kBootstrapperLockBusy, workflow().lockStatus);
  // No pause follows the last attempt: 4 attempts have 3 pauses, 3 x 300 = 900. The longer
  // schedule below likewise gives 7 x 1000 = 7000.
  EXPECT_EQ(900, clock.sleptMilliseconds) << "4 attempts 300 ms apart";
  EXPECT_TRUE(view().alerts.empty()) << "the channel to the running installer decides";
  EXPECT_TRUE(SemaphoreFree(L::kWURLockId));

  workflow().quickLockCheck = false;
  // The fake clock adds up its sleeps, so the 900 from the first round has to be cleared.
  clock.sleptMilliseconds = 0;
  EXPECT_FALSE(workflow().acquireInstallerLocks());
  EXPECT_EQ(7000, clock.sleptMilliseconds) << "8 attempts 1 s apart";

  ASSERT_TRUE(other->Unlock());
  EXPECT_TRUE(workflow().acquireInstallerLocks());
}

TEST_F(InstallerLocksTest, EveryFailureAfterTheBootstrapperLockGivesTheLocksBack) {
  using Holder = std::function<std::vector<std::shared_ptr<void>>()>;
  const struct Case {
    const char* what;
    // Called only at the case's turn, since locks of all cases held together would hide which one
    // caused the failure. `shared_ptr<void>` lets one list hold mutexes and semaphores, and still
    // destroys each as its real type.
    Holder hold;
    const char* shownCode;
    bool retryable;
    const char* detail;
    int32_t lockStatus;
  } cases[] = {
      {"WUR lock busy",
       [&] { return std::vector<std::shared_ptr<void>>{HoldSemaphore(L::kWURLockId, 1)}; }, "P81",
       false, "WURLockAcquireFailed", L::kWURLockBusy},
      {"MOLT runs",
       [&] { return std::vector<std::shared_ptr<void>>{HoldMutex(L::kMOLTWorkflowLockId)}; }, "P81",
       false, "DepWorkflowMOLT", L::kMOLTWorkflowRuns},
      {"VX runs",
       [&] { return std::vector<std::shared_ptr<void>>{HoldMutex(L::kVXWorkflowLockId)}; }, "P81",
       false, "DepWorkflowVX", L::kVXWorkflowRuns},
      {"MOLT and VX run",
       [&] {
         // With both running, the detail names both, while the single status value reports VX.
         return std::vector<std::shared_ptr<void>>{HoldMutex(L::kMOLTWorkflowLockId),
                                                   HoldMutex(L::kVXWorkflowLockId)};
       },
       "P81", false, "DepWorkflowMOLTVX", L::kVXWorkflowRuns},
      {"QRM runs",
       [&] {
         return std::vector<std::shared_ptr<void>>{
             HoldSemaphore(L::kQRMInstallationSemaphoreId, L::kQRMInstallationSlots)};
       },
       "P82", true, "", L::kQRMWorkflowRuns},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The workflow is shared by all cases. Without this reset the QRM case, which expects an empty
    // detail, could still see "DepWorkflowMOLTVX" from the case before it.
    workflow().setErrorCodeText("");
    workflow().setErrorDetail("");
    {
      const auto held = c.hold();
      EXPECT_FALSE(workflow().acquireInstallerLocks());
      EXPECT_EQ(c.shownCode, workflow().getErrorCodeText());
      EXPECT_EQ(c.retryable, workflow().isRetryable());
      EXPECT_EQ(c.detail, workflow().getErrorDetail());
      EXPECT_EQ(c.lockStatus, workflow().lockStatus);
      // Checked while the blocking lock is still held, so the failed acquisition itself must have
      // given the bootstrapper lock back.
      EXPECT_TRUE(MutexFree(L::kBootstrapperLockId));
    }
    // Has to follow the block: in the first case the test's own hold keeps this semaphore busy
    // until `held` is destroyed.
    EXPECT_TRUE(SemaphoreFree(L::kWURLockId));
  }
}

TEST_F(InstallerLocksTest, SilentRunTakesNoWURLockAndMQTRunIgnoresVX) {
  context_->isSilent = true;
  {
    // The same hold makes a run that is not silent fail with P81, as the table above shows.
    const auto wur = HoldSemaphore(L::kWURLockId, 1);
    EXPECT_TRUE(workflow().acquireInstallerLocks());
    workflow().releaseInstallerLocks(false);
  }
  context_->isSilent = false;
  context_->isMQTMode = true;
  const auto vx = HoldMutex(L::kVXWorkflowLockId);
  EXPECT_TRUE(workflow().acquireInstallerLocks());
  EXPECT_EQ(L::kAllLocksObtained, workflow().lockStatus);
}

TEST_F(InstallerLocksTest, HolderKilledWithSigkillFreesItsLocks) {
  testing_support::ForkedChild holder([this](testing_support::ForkedChild& self) {
    const bool held = workflow().acquireInstallerLocks() && workflow().acquireZOVInstallationLock();
    self.Send(held ? 'y' : 'n');
    // Blocks the child with its locks held; the parent sends nothing, so only the kill ends it.
    self.Receive();
    return 0;
  });
  ASSERT_TRUE(holder.started());
  // Waiting for this byte ensures the child has its locks before the parent tries for them.
  ASSERT_EQ('y', holder.Receive());
  EXPECT_FALSE(workflow().acquireInstallerLocks());
  EXPECT_FALSE(SemaphoreFree(L::kZOVInstallationLockId));

  // SIGKILL lets no destructor or release call run in the child, so the locks must come free
  // through the process's death alone.
  holder.Kill();
  EXPECT_TRUE(workflow().acquireInstallerLocks());
  EXPECT_TRUE(workflow().acquireZOVInstallationLock());
}

}  // namespace
