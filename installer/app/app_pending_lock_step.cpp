/*
 * Gives the ACQUIRE_LOCKS state a handler that logs a warning and moves on.
 */
#include "installer/app/app_pending_lock_step.h"

#include "installer/app/installer_log.h"
#include "installer/workflow/workflow_manager.h"

void RegisterPendingLockStep(WorkflowManager& workflow) {
  // The handler holds a reference, so the workflow must outlive it.
  workflow.setStateHandler(ACQUIRE_LOCKS, [&workflow] {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, "WorkflowManager",
                   "Installer locks are not part of this build; going on without them.");
    workflow.setCurrentScreen(SPINNER_BEFORE_WELCOME_SCREEN);
    workflow.setCurrentState(CHECK_GENERAL_SYSTEM_REQUIREMENTS);
  });
}
