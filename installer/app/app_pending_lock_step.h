#ifndef INSTALLER_APP_APP_PENDING_LOCK_STEP_H_
#define INSTALLER_APP_APP_PENDING_LOCK_STEP_H_

class WorkflowManager;

// The first step while this build takes no installer locks: it says so in the log and goes on
// to the system checks, so that a run does not wait at the locks for ever. Goes once the
// installer locks are wired.
void RegisterPendingLockStep(WorkflowManager& workflow);

#endif  // INSTALLER_APP_APP_PENDING_LOCK_STEP_H_
