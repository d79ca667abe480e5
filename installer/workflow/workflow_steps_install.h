#ifndef INSTALLER_WORKFLOW_WORKFLOW_STEPS_INSTALL_H_
#define INSTALLER_WORKFLOW_WORKFLOW_STEPS_INSTALL_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "installer/ipc/install_helper_interface.h"
#include "installer/workflow/workflow_clock.h"
#include "installer/workflow/workflow_steps.h"

class ApplicationContext;
class DesktopSuite;
class WorkflowManager;

// What the later steps start outside the process; each empty one does the real thing.
struct InstallStepHooks {
  std::function<bool(const std::string& pipeName)> launchInstallHelper;
  std::function<bool(const std::string& pipeName)> handshakeInstallHelper;
  // The helper tool's round-trip status (4: success).
  std::function<int()> reBlessHelperTool;
  std::function<void()> relaunchFromTempCopy;
  std::function<void()> loadDesktopAppLaunchAgent;
  std::function<bool(const std::string& path)> openApplication;
  // Where a silent run's result line goes.
  std::function<void(const std::string& line)> writeResultLine;
};

// The steps from the application catalogue to the end of the run, but for the package-library
// download and install, whose handlers come with the hand-off: the install helper's hand-over,
// the desktop service and the product install through the desktop suite, the desktop
// application's launch and termination. Each handler sets the next state or leaves a waiting
// state for the suite's managers to move.
// Thread safety: the handlers run on the workflow thread; sendReinit on the message library's.
class WorkflowStepsInstall : public WorkflowSteps {
 public:
  // Registers the handlers with `workflow`, replacing earlier ones.
  WorkflowStepsInstall(ApplicationContext& context, WorkflowManager& workflow, DesktopSuite& suite,
                       std::shared_ptr<WorkflowClock> clock, InstallStepHooks hooks = {});
  ~WorkflowStepsInstall() override;
  WorkflowStepsInstall(const WorkflowStepsInstall&) = delete;
  WorkflowStepsInstall& operator=(const WorkflowStepsInstall&) = delete;

  void joinThreads() override {}

  // Hands the install helper on to `pipeName`.
  bool sendReinit(const std::string& pipeName);
  // The install helper was started and its handshake succeeded. Any thread.
  bool isInstallHelperConnected() const { return installHelper_.isHelperConnected(); }

  void downloadApplicationXml();
  void postZOVInstallAdmin();
  void postZOVInstallParent();
  void launchZDS();
  void installAsyncProduct();
  void installProduct();
  void postProductInstall();
  void launchOVD();
  void launchAlreadyInstalledProduct();
  void terminate();

 private:
  bool installsThroughDesktopService() const;

  ApplicationContext& context_;
  WorkflowManager& workflow_;
  DesktopSuite& suite_;
  std::shared_ptr<WorkflowClock> clock_;
  InstallStepHooks hooks_;
  std::mutex helperMutex_;
  InstallHelperInterface installHelper_;
};

#endif  // INSTALLER_WORKFLOW_WORKFLOW_STEPS_INSTALL_H_
