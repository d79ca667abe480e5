#ifndef INSTALLER_WORKFLOW_WORKFLOW_STEPS_CHECKS_H_
#define INSTALLER_WORKFLOW_WORKFLOW_STEPS_CHECKS_H_

#include <chrono>
#include <memory>

#include "foundation/script/js_utils.h"
#include "installer/workflow/compatibility_check.h"
#include "installer/workflow/workflow_clock.h"

class ApplicationContext;
class WorkflowManager;

// The first steps of the workflow, from taking the locks to the main screen: machine, proxy,
// network and product checks, welcome, sign-in and the privacy notice. Each handler ends by
// setting the next state, by leaving the state for something else to move, or by reporting an
// error, which holds the step until the user answers.
// Thread safety: the handlers run on the workflow thread only.
class WorkflowStepsChecks {
 public:
  WorkflowStepsChecks(ApplicationContext& context, WorkflowManager& workflow,
                      std::shared_ptr<WorkflowClock> clock,
                      std::chrono::milliseconds scriptTimeLimit = JSUtils::kDefaultTimeLimit);

  // Puts the handlers into the workflow's handler table; they keep `steps` alive.
  static void registerHandlers(const std::shared_ptr<WorkflowStepsChecks>& steps);

  void acquireLocks();
  void checkGeneralSystemRequirements();
  void checkForProxy();
  void checkForNetwork();
  void checkPlatformCompatibility();
  void checkProductSystemRequirements();
  void showWelcomeScreen();
  void startSigninWorkflow();
  void signinComplete();
  void showGDPRScreen();
  void gdprScreenShown();
  void showMainScreen();
  // True when the product is already installed from the app store; its alert is then shown.
  bool checkAppStoreInstalledProduct();

 private:
  void sendCompatibilityEvents(const std::string& event, const std::string& value,
                               const AnalyticsParams& etsProperties,
                               const AnalyticsParams& ingestProperties);
  void showIncompatibleAlert(const CompatibilityReason& reason, const std::string& minimumOS);
  void reportPeerInactive();

  ApplicationContext& context_;
  WorkflowManager& workflow_;
  std::shared_ptr<WorkflowClock> clock_;
  CompatibilityCheck compatibilityCheck_;
};

// Registers the steps above in `workflow`'s handler table.
void RegisterCheckSteps(ApplicationContext& context, WorkflowManager& workflow,
                        std::shared_ptr<WorkflowClock> clock);

#endif  // INSTALLER_WORKFLOW_WORKFLOW_STEPS_CHECKS_H_
