#ifndef INSTALLER_WORKFLOW_WORKFLOW_MANAGER_H_
#define INSTALLER_WORKFLOW_WORKFLOW_MANAGER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/system/nev_utils.h"
#include "foundation/threads/utility_thread.h"
#include "installer/workflow/neighbours/asset_downloader.h"
#include "installer/workflow/workflow_clock.h"
#include "installer/workflow/workflow_state_block.h"
#include "installer/workflow/workflow_steps.h"
#include "installer/workflow/workflow_types.h"

class ApplicationContext;
class InstallerLocks;

// The state machine that drives one installation. Its whole visible state is the state block,
// which the UI process and the elevated child mirror to each other; one workflow thread polls
// every 50 ms and runs one step: the kind rules, the pending user action, then the state's
// handler. Handlers come from the handler table, which the step handlers register into.
//
// Thread safety: the state and progress blocks may be read and written from any thread; each
// field access is atomic with respect to the others, and the block that is compared and sent is
// one consistent snapshot. The engine's own operations (StartWorkflow, waitForWorkflowThread,
// stopWorkflowThread, setStateHandler) belong to the thread that owns the manager. No handler,
// view or peer call is made under the block's lock.
class WorkflowManager {
 public:
  using Handler = std::function<void()>;

  WorkflowManager(ApplicationContext& context, std::shared_ptr<WorkflowClock> clock);
  // Joins the workflow thread; the context has set its shutdown flag before.
  ~WorkflowManager();
  WorkflowManager(const WorkflowManager&) = delete;
  WorkflowManager& operator=(const WorkflowManager&) = delete;

  // The handler of `state`; replaces an earlier one.
  void setStateHandler(int32_t state, Handler handler);
  // Keeps `steps`, whose handlers are registered already, until the manager is destroyed.
  void adoptSteps(std::unique_ptr<WorkflowSteps> steps);
  // Texts of the state-name and screen-name maps; empty for an unknown code.
  static std::string getStateName(int32_t state);
  static std::string getScreenName(int32_t screen);
  // The clock the workflow reads (screen times, phase durations).
  WorkflowClock& clock() const { return *clock_; }

  // Engine.
  bool StartWorkflow();
  // Joins the workflow thread when it runs, and at shutdown the threads of the adopted steps,
  // and returns the state block's error code.
  int32_t waitForWorkflowThread();
  // One step: kind rules, pending user action, handler.
  void executeCurrentState();
  // Performs the pending user action; false when the step must not run.
  bool performUIAction();
  void retryCurrentState();
  void cancelWorkflow();

  // State block fields.
  int32_t getCurrentState() const;
  void setCurrentState(int32_t state);
  int32_t getCurrentUIAction() const;
  void setCurrentUIAction(int32_t action);
  int32_t getCurrentScreen() const;
  void setCurrentScreen(int32_t screen);
  int32_t getQuitStatus() const;
  void setQuitStatus(int32_t status);
  int32_t getErrorCode() const;
  void setErrorCode(int32_t code);
  bool isRetryable() const;
  void setRetryable(bool retryable);
  bool isQuitByUser() const;
  void setQuitByUser(bool quit);
  bool isQuitConfirmationShown() const;
  void setQuitConfirmationShown(bool shown);
  bool isDesktopAppInstalled() const;
  void setDesktopAppInstalled(bool installed);
  float getInstallProgress() const;
  std::string getErrorDetail() const;
  void setErrorDetail(const std::string& text);
  std::string getErrorCodeText() const;
  void setErrorCodeText(const std::string& text);
  StateBlock getStateBlock() const;
  ProgressBlock getProgressBlock() const;
  void setProgressBlock(const ProgressBlock& block);
  // Stores `percent`; tells the view when it is above the value last recorded.
  void setInstallProgress(int percent);

  // Mirroring to the peer process.
  void syncStateToPeer();
  void syncProgressToPeer();
  // Adopt a block from the peer; a text that is not Base64 of exactly the record's size is
  // refused (false) and changes nothing.
  bool syncStateFromPeer(const std::string& text);
  bool syncProgressFromPeer(const std::string& text);
  static bool isStateBlockEqual(const StateBlock& a, const StateBlock& b);

  // Error reporting.
  void handleError(int32_t code, bool retryable);
  void showErrorAlert(const std::string& messageKey, int alertType, const std::string& codeText,
                      const std::string& errorParameter, const std::string& titleKey,
                      const std::string& moreInfoLink, bool appendParametersAtEnd,
                      const std::vector<std::string>& fixKeys, int prefixKind,
                      const std::string& additionalDescription);
  void showConfirmationAlert(const std::string& messageKey, const std::string& titleKey,
                             const std::string& codeText, int prefixKind);
  void showCompatibilityErrorAlert(const std::string& codeText,
                                   const std::vector<std::string>& detailLines);
  void handleNetworkError(const std::string& errorText);
  void sendNetworkErrorEvent(const std::string& errorText);
  // The package-installation status name of `code`, or the code in decimal.
  std::string getDornStatusName(int32_t code) const;
  // The name of a download's sub-error: the download engine's error name, else the status name,
  // else the code in decimal.
  std::string getDownloadSubErrorName(int32_t code) const;

  // The machine-wide installer locks (InstallerLocks), keyed from the platform settings' lock
  // key path as it is on the first call. Workflow thread only.
  bool acquireInstallerLocks();
  bool releaseInstallerLocks(bool keepZOVInstallationLock);
  bool acquireZOVInstallationLock();

  // True for the one caller that may write the silent run's result line; false ever after, so
  // a run says how it ended once. Any thread.
  bool claimResultLine() { return !resultLineClaimed_.exchange(true); }

  // Where the temp-folder checks of error reporting look.
  void setTmpFolderLocations(TmpFolderLocations locations) {
    tmpFolderLocations_ = std::move(locations);
  }

  // Members the step handlers share.
  std::atomic<int32_t> lockStatus{0};
  std::atomic<bool> quickLockCheck{true};
  std::atomic<bool> desktopAppLaunched{false};
  std::atomic<bool> signedIn{false};
  std::atomic<int32_t> networkRetryCount{0};
  std::string applicationXmlPath;
  ZovApplication zovApplication;
  std::string alreadyInstalledProductPath;

 private:
  static void workflowThreadProc(void* self);
  void runWorkflowLoop();
  void logUIAction(int32_t action) const;
  InstallerLocks& installerLocks();
  void quitConfirmed();
  bool quitDeclined();
  // Runs `access` on the blocks under their lock.
  template <typename Access>
  auto withBlock(Access access) const {
    std::lock_guard lock(blockMutex_);
    return access();
  }

  ApplicationContext& context_;
  std::shared_ptr<WorkflowClock> clock_;
  TmpFolderLocations tmpFolderLocations_;
  std::unordered_map<int32_t, Handler> handlers_;

  mutable std::mutex blockMutex_;
  StateBlock state_;
  StateBlock lastSentState_;
  ProgressBlock progress_;
  ProgressBlock lastSentProgress_;

  std::atomic<bool> resultLineClaimed_{false};
  std::unique_ptr<InstallerLocks> installerLocks_;
  UtilityThread workflowThread_{false};
  // Last, so that they go first, while the blocks their threads write still exist.
  std::vector<std::unique_ptr<WorkflowSteps>> steps_;
};

#endif  // INSTALLER_WORKFLOW_WORKFLOW_MANAGER_H_
