/*
 * Builds a fresh set of workflow check steps, plugs in an adapter that forwards lock and
 * other-installer requests to the application context, and registers the set's handlers.
 */
#include "installer/app/app_lock_steps.h"

#include <memory>

#include "installer/app/application_context.h"
#include "installer/install/other_installer_handler.h"
#include "installer/workflow/workflow_manager.h"
#include "installer/workflow/workflow_steps_checks.h"

namespace {

class ContextInstallerLocks : public InstallerLockAccess {
 public:
  explicit ContextInstallerLocks(ApplicationContext& context) : context_(context) {}
  bool acquireInstallerLocks() override {
    return context_.workflowManager().acquireInstallerLocks();
  }
  void startOtherInstallerHandler(int mode) override {
    context_.getOtherInstallerHandler().start(mode);
  }

 private:
  // Not owned: the context must outlive the steps that hold this adapter.
  ApplicationContext& context_;
};

}  // namespace

void RegisterLockedCheckSteps(ApplicationContext& context) {
  auto steps = std::make_shared<WorkflowStepsChecks>(context, context.workflowManager(),
                                                     SystemWorkflowClock());
  // The steps take ownership of the adapter, and get it before their handlers are registered, so
  // no handler can run without it.
  steps->setInstallerLocks(std::make_unique<ContextInstallerLocks>(context));
  WorkflowStepsChecks::registerHandlers(steps);
}
