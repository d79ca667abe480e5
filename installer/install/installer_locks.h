#ifndef INSTALLER_INSTALL_INSTALLER_LOCKS_H_
#define INSTALLER_INSTALL_INSTALLER_LOCKS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/threads/file_semaphore.h"
#include "foundation/threads/system_level_mutex.h"

class ApplicationContext;
class WorkflowClock;
class WorkflowManager;

// The machine-wide locks of one installer run: only one installer of this kind works at a time,
// and none while the maker's other deployment workflows run. The locks are System V semaphores
// keyed from one shared file and fixed ids, so the ids must never change. Every take asks the
// kernel to undo it when the process ends, so a holder that dies frees what it held.
//
// The results land in the workflow: lockStatus, the error detail and the reported error.
// Thread safety: the workflow thread only.
class InstallerLocks {
 public:
  static constexpr int32_t kBootstrapperLockId = 36875944;
  static constexpr int32_t kWURLockId = 1133816989;
  static constexpr int32_t kZOVInstallationLockId = 19791198;
  static constexpr int32_t kMOLTWorkflowLockId = 2097308744;
  static constexpr int32_t kVXWorkflowLockId = 1724655217;
  static constexpr int32_t kQRMInstallationSemaphoreId = 8744545;
  static constexpr int32_t kQRMInstallationSlots = 255;

  // Values of WorkflowManager::lockStatus.
  static constexpr int32_t kBootstrapperLockBusy = 2;
  static constexpr int32_t kWURLockBusy = 3;
  static constexpr int32_t kMOLTWorkflowRuns = 4;
  static constexpr int32_t kVXWorkflowRuns = 5;
  static constexpr int32_t kQRMWorkflowRuns = 6;
  static constexpr int32_t kAllLocksObtained = 7;
  static constexpr int32_t kLocksReleased = 8;

  // `keyPath` is the existing file every lock key derives from ("/tmp" on a real machine).
  InstallerLocks(ApplicationContext& context, WorkflowManager& workflow, WorkflowClock& clock,
                 std::string keyPath);
  InstallerLocks(const InstallerLocks&) = delete;
  InstallerLocks& operator=(const InstallerLocks&) = delete;

  // Takes the bootstrapper lock (with retries) and, unless silent, the WUR lock, then probes
  // the other workflows. False when a lock is busy or another workflow runs; everything taken
  // is given back then, and every failure but a busy bootstrapper lock is already reported.
  bool acquireInstallerLocks();
  // Gives back the bootstrapper and WUR locks and, unless kept, the desktop application's
  // installation lock. Always true.
  bool releaseInstallerLocks(bool keepZOVInstallationLock);
  // One attempt at the desktop application's installation lock.
  bool acquireZOVInstallationLock();

  bool acquireBootstrapperLockWithRetry();
  bool acquireBootstrapperLock();

 private:
  std::unique_ptr<FileSemaphore> makeSemaphore(int32_t id, int32_t slots) const;
  void releaseBootstrapperAndWURLocks();

  ApplicationContext& context_;
  WorkflowManager& workflow_;
  WorkflowClock& clock_;
  const std::string keyPath_;
  std::unique_ptr<TarvoUtils::SystemLevelMutex> bootstrapperLock_;
  std::unique_ptr<FileSemaphore> wurLock_;
  std::unique_ptr<FileSemaphore> zovInstallationLock_;
};

#endif  // INSTALLER_INSTALL_INSTALLER_LOCKS_H_
