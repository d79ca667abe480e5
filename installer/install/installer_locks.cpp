/*
 * Takes, probes and gives back the semaphores that keep installer runs apart.
 * acquireInstallerLocks takes the bootstrapper lock first, then the WUR lock, and only then looks
 * for other workflows; a failure on the way returns what was taken. The installation lock is
 * separate: it is taken by its own call and can outlive the release of the others. A lock member
 * is non-null exactly while this object counts the lock as held.
 */
#include "installer/install/installer_locks.h"

#include <chrono>

#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/workflow_clock.h"
#include "installer/workflow/workflow_manager.h"

namespace {

constexpr char kCategory[] = "WorkflowManager";
// A location code that takes the name as the key path.
constexpr int32_t kLocationKeyPath = 2;
constexpr int32_t kErrorOtherInstallerRuns = 81;
constexpr int32_t kErrorQRMWorkflowRuns = 82;

// The attempts come on top of a first, immediate one: the quick plan makes 4 tries with 900 ms of
// pauses in all, the slow plan 8 tries with 7 seconds.
struct RetryPlan {
  int moreAttempts;
  std::chrono::milliseconds pause;
};
// The first run looks briefly; a retry by the user waits longer for the other installer.
constexpr RetryPlan kQuickRetry{3, std::chrono::milliseconds(300)};
constexpr RetryPlan kSlowRetry{7, std::chrono::milliseconds(1000)};

}  // namespace

InstallerLocks::InstallerLocks(ApplicationContext& context, WorkflowManager& workflow,
                               WorkflowClock& clock, std::string keyPath)
    : context_(context), workflow_(workflow), clock_(clock), keyPath_(std::move(keyPath)) {}

std::unique_ptr<FileSemaphore> InstallerLocks::makeSemaphore(int32_t id, int32_t slots) const {
  return std::make_unique<FileSemaphore>(id, slots, kLocationKeyPath, keyPath_.c_str(), false);
}

bool InstallerLocks::acquireBootstrapperLock() {
  // A semaphore is no recursive lock: a second take by this process would fail against itself.
  if (bootstrapperLock_) return true;
  // Tried through a local object and moved into the member only on success, so a failed try leaves
  // the member null and the next attempt starts afresh.
  auto lock = std::make_unique<TarvoUtils::SystemLevelMutex>(kBootstrapperLockId, keyPath_);
  if (!lock->TryLock()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Failed to acquire Bootstrapper Lock");
    return false;
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "Bootstrapper Lock acquired");
  bootstrapperLock_ = std::move(lock);
  return true;
}

bool InstallerLocks::acquireBootstrapperLockWithRetry() {
  if (acquireBootstrapperLock()) return true;
  const RetryPlan plan = workflow_.quickLockCheck ? kQuickRetry : kSlowRetry;
  for (int attempt = 0; attempt < plan.moreAttempts; ++attempt) {
    clock_.sleepFor(plan.pause);
    if (acquireBootstrapperLock()) return true;
  }
  // Only the status is set here; no error is reported, so the caller has to act on the false
  // result itself.
  workflow_.lockStatus = kBootstrapperLockBusy;
  return false;
}

bool InstallerLocks::acquireInstallerLocks() {
  if (!acquireBootstrapperLockWithRetry()) return false;

  // A silent run skips this lock altogether, and a lock kept from an earlier call is not taken
  // twice.
  if (!context_.isSilent && !wurLock_) {
    auto wurLock = makeSemaphore(kWURLockId, 1);
    if (!wurLock->TryAcquire()) {
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                     "Failed to acquire WUR Lock");
      workflow_.setErrorDetail("WURLockAcquireFailed");
      workflow_.handleError(kErrorOtherInstallerRuns, false);
      workflow_.lockStatus = kWURLockBusy;
      releaseBootstrapperAndWURLocks();
      return false;
    }
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "WUR Lock acquired");
    wurLock_ = std::move(wurLock);
  }

  // Every probe runs before any verdict.
  const bool moltRuns = TarvoUtils::SystemLevelMutex(kMOLTWorkflowLockId, keyPath_).IsLocked();
  // In MQT mode the VX workflow is not probed and so cannot block the run.
  const bool vxRuns =
      !context_.isMQTMode && TarvoUtils::SystemLevelMutex(kVXWorkflowLockId, keyPath_).IsLocked();
  const bool qrmRuns = IsFileSemaphoreAvailable(kQRMInstallationSemaphoreId, kQRMInstallationSlots,
                                                kLocationKeyPath, keyPath_.c_str(), false);

  // Both workflows can run at once: the detail then reads "DepWorkflowMOLTVX", while lockStatus
  // holds a single value and ends as kVXWorkflowRuns.
  if (moltRuns || vxRuns) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory, "Dep workflow is going on");
    std::string detail = "DepWorkflow";
    if (moltRuns) {
      detail += "MOLT";
      workflow_.lockStatus = kMOLTWorkflowRuns;
    }
    if (vxRuns) {
      detail += "VX";
      workflow_.lockStatus = kVXWorkflowRuns;
    }
    workflow_.setErrorDetail(detail);
    workflow_.handleError(kErrorOtherInstallerRuns, false);
    releaseBootstrapperAndWURLocks();
    return false;
  }
  if (qrmRuns) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory, "QRM workflow is going on");
    workflow_.handleError(kErrorQRMWorkflowRuns, true);
    workflow_.lockStatus = kQRMWorkflowRuns;
    // The private helper is used on failure because releaseInstallerLocks would overwrite
    // lockStatus with kLocksReleased and lose the reason.
    releaseBootstrapperAndWURLocks();
    return false;
  }
  workflow_.lockStatus = kAllLocksObtained;
  return true;
}

// Does nothing for a lock that is not held, so it suits every failure path, including those where
// the WUR lock was never taken.
void InstallerLocks::releaseBootstrapperAndWURLocks() {
  if (bootstrapperLock_) {
    if (!bootstrapperLock_->Unlock()) {
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                     "Failed to release bootstrapper lock");
    }
    // Dropped even if the unlock failed, so a later acquire makes a real attempt and does not take
    // the lock for held.
    bootstrapperLock_.reset();
  }
  if (wurLock_) {
    if (!wurLock_->Release()) {
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                     "Failed to release wur lock");
    }
    wurLock_.reset();
  }
}

bool InstallerLocks::releaseInstallerLocks(bool keepZOVInstallationLock) {
  releaseBootstrapperAndWURLocks();
  if (!keepZOVInstallationLock && zovInstallationLock_) {
    if (!zovInstallationLock_->Release()) {
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                     "Failed to release zovInstallation lock");
    }
    zovInstallationLock_.reset();
  }
  // Set even when the installation lock is kept, so this status does not mean that every lock is
  // free.
  workflow_.lockStatus = kLocksReleased;
  return true;
}

// Makes a single try and leaves lockStatus and the error detail alone; the caller learns of a busy
// lock only from the result.
bool InstallerLocks::acquireZOVInstallationLock() {
  if (zovInstallationLock_) return true;
  auto lock = makeSemaphore(kZOVInstallationLockId, 1);
  if (!lock->TryAcquire()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Failed to Acquire zov installation lock.");
    return false;
  }
  zovInstallationLock_ = std::move(lock);
  return true;
}
