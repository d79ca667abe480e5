/*
 * Moves an installation from state to state by polling. Setters and user actions leave values in a
 * mutex-guarded block, and the worker loop picks them up on its next step, so storing a value is
 * how callers steer the run. Each step filters by the flag bits in the state code, then consumes a
 * pending user action, then looks up the state's handler. The block is also compared with the copy
 * last exchanged with the peer process, so unchanged blocks are not sent again. Handlers and steps
 * have to be registered before the worker starts, and shutdown must be flagged before waiting for
 * it.
 */
#include "installer/workflow/workflow_manager.h"

#include <pthread.h>

#include "installer/app/application_context.h"
#include "installer/install/installer_locks.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/neighbours/analytics.h"
#include "installer/workflow/neighbours/analytics_events.h"
#include "installer/workflow/neighbours/user_profile.h"
#include "installer/workflow/neighbours/view_mediator.h"
#include "installer/workflow/workflow_steps_checks.h"
#include "platform/settings/platform_settings.h"

namespace {

constexpr char kCategory[] = "WorkflowManager";
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// Pairs a state code with the text used in logs and analytics. The codes carry flag bits, so they
// are searched for rather than used as an index.
struct StateRow {
  int32_t code;
  const char* name;
};

// Every state, in the order the states follow each other.
constexpr StateRow kStates[] = {
    {STATE_NONE, "STATE_NONE"},
    {ACQUIRE_LOCKS, "ACQUIRE_LOCKS"},
    {CHECK_GENERAL_SYSTEM_REQUIREMENTS, "CHECK_GENERAL_SYSTEM_REQUIREMENTS"},
    {CHECK_FOR_PROXY, "CHECK_FOR_PROXY"},
    {CHECK_FOR_NETWORK, "CHECK_FOR_NETWORK"},
    {CHECK_FOR_PLATFORM_COMPATIBILITY, "CHECK_FOR_PLATFORM_COMPATIBILITY"},
    {CHECK_PRODUCT_SYSTEM_REQUIREMENTS, "CHECK_PRODUCT_SYSTEM_REQUIREMENTS"},
    {SHOW_WELCOME_SCREEN, "SHOW_WELCOME_SCREEN"},
    {SHOWING_WELCOME_SCREEN, "SHOWING_WELCOME_SCREEN"},
    {START_SIGNIN_WORKFLOW, "START_SIGNIN_WORKFLOW"},
    {SHOWING_SIGNIN_SCREEN, "SHOWING_SIGNIN_SCREEN"},
    {SHOWING_TYPE3_SIGNIN_SCREEN, "SHOWING_TYPE3_SIGNIN_SCREEN"},
    {SIGNIN_COMPLETE, "SIGNIN_COMPLETE"},
    {SHOW_GDPR_SCREEN, "SHOW_GDPR_SCREEN"},
    {SHOWING_GDPR_SCREEN, "SHOWING_GDPR_SCREEN"},
    {GDPR_SCREEN_SHOWN, "GDPR_SCREEN_SHOWN"},
    {SHOW_MAIN_SCREEN, "SHOW_MAIN_SCREEN"},
    {DOWNLOAD_ZOV_APPLICATION_XML, "DOWNLOAD_ZOV_APPLICATION_XML"},
    {DOWNLOAD_AND_LOAD_DORN, "DOWNLOAD_AND_LOAD_DORN"},
    {DOWNLOADING_DORN, "DOWNLOADING_DORN"},
    {INSTALL_ZOV, "INSTALL_ZOV"},
    {INSTALLING_ZOV, "INSTALLING_ZOV"},
    {POST_ZOV_INSTALL_ADMIN, "POST_ZOV_INSTALL_ADMIN"},
    {POST_ZOV_INSTALL_PARENT, "POST_ZOV_INSTALL_PARENT"},
    {LAUNCH_ZDS, "LAUNCH_ZDS"},
    {INSTALL_ASYNC_PRODUCT, "INSTALL_ASYNC_PRODUCT"},
    {INSTALLING_ASYNC_PRODUCT, "INSTALLING_ASYNC_PRODUCT"},
    {INSTALL_PRODUCT, "INSTALL_PRODUCT"},
    {INSTALLING_PRODUCT, "INSTALLING_PRODUCT"},
    {POST_PRODUCT_INSTALL, "POST_PRODUCT_INSTALL"},
    {WAITING_TO_LAUNCH_OVD, "WAITING_TO_LAUNCH_OVD"},
    {LAUNCH_OVD, "LAUNCH_OVD"},
    {PRODUCT_INSTALL_ERROR, "PRODUCT_INSTALL_ERROR"},
    {LAUNCH_ALREADY_INSTALLED_PRODUCT, "LAUNCH_ALREADY_INSTALLED_PRODUCT"},
    {TERMINATE_WUR, "TERMINATE_WUR"},
    {FATAL_ERROR_STATE, "FATAL_ERROR_STATE"},
};

// The position in this array is the screen code: 0 gives NO_SCREEN, 2 gives WELCOME_SCREEN and 15
// gives ELEVATION_PERMISSIONS_SCREEN. Inserting a name anywhere but at the end shifts the text of
// each later screen.
constexpr const char* kScreenNames[] = {
    "NO_SCREEN",
    "SPINNER_BEFORE_WELCOME_SCREEN",
    "WELCOME_SCREEN",
    "SPINNER_BETWEEN_WELCOME_LUMO",
    "LUMO_SCREEN",
    "SPINNER_BEFORE_LUMO_TYPE3",
    "SPINNER_AFTER_LUMO_TYPE3",
    "SPINNER_AFTER_LUMO_SCREEN",
    "SPINNER_BEFORE_WEBSSO_POLLING_SCREEN",
    "SPINNER_AFTER_WEBSSO_POLLING_SCREEN",
    "SURVEY_SCREEN",
    "SPINNER_AFTER_SURVEY_SCREEN",
    "GDPR_SCREEN",
    "MAIN_SCREEN",
    "LAUNCH_SCREEN",
    "ELEVATION_PERMISSIONS_SCREEN",
};

}  // namespace

// A null clock is replaced by the system clock, so the rest of the class uses clock_ without
// checking it. Check steps are registered in the body, when the members that receive them have
// been constructed.
WorkflowManager::WorkflowManager(ApplicationContext& context, std::shared_ptr<WorkflowClock> clock)
    : context_(context),
      clock_(clock ? std::move(clock) : SystemWorkflowClock()),
      tmpFolderLocations_(SystemTmpFolderLocations()) {
  state_.retryable = 1;
  state_.desktopAppInstalled = 1;
  RegisterCheckSteps(context_, *this, clock_);
}

WorkflowManager::~WorkflowManager() {
  // runWorkflowLoop ends only on this flag, so it must be set before the wait. It also makes
  // waitForWorkflowThread join the threads of the adopted steps.
  context_.isShuttingDown = true;
  waitForWorkflowThread();
}

// Built on first use and then kept, so a later change of the lock key path in the settings has no
// effect on this manager. The null check is not synchronised, which is why the calls belong to one
// thread.
InstallerLocks& WorkflowManager::installerLocks() {
  if (!installerLocks_) {
    installerLocks_ = std::make_unique<InstallerLocks>(context_, *this, *clock_,
                                                       platform::GetPlatformSettings().lockKeyPath);
  }
  return *installerLocks_;
}

bool WorkflowManager::acquireInstallerLocks() { return installerLocks().acquireInstallerLocks(); }

bool WorkflowManager::releaseInstallerLocks(bool keepZOVInstallationLock) {
  return installerLocks().releaseInstallerLocks(keepZOVInstallationLock);
}

bool WorkflowManager::acquireZOVInstallationLock() {
  return installerLocks().acquireZOVInstallationLock();
}

// The table has no lock and the worker searches it on its steps, so fill it before StartWorkflow.
// A handler must not replace its own entry while it runs, since that would destroy the function
// being executed.
void WorkflowManager::setStateHandler(int32_t state, Handler handler) {
  handlers_[state] = std::move(handler);
}

void WorkflowManager::adoptSteps(std::unique_ptr<WorkflowSteps> steps) {
  steps_.push_back(std::move(steps));
}

std::string WorkflowManager::getStateName(int32_t state) {
  // A linear search is enough for a few dozen rows. An unlisted code gives an empty string, so
  // callers can log the result without a check.
  for (const StateRow& row : kStates) {
    if (row.code == state) return row.name;
  }
  return "";
}

std::string WorkflowManager::getScreenName(int32_t screen) {
  if (screen < 0 || static_cast<size_t>(screen) >= std::size(kScreenNames)) return "";
  return kScreenNames[screen];
}

// Returns true when a worker already exists and then leaves the current state alone, so a second
// call does not restart the run.
bool WorkflowManager::StartWorkflow() {
  if (const auto handle = workflowThread_.GetThreadHandle()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "StartWorkflow: thread (%lu) is already running",
                   static_cast<unsigned long>(*handle));
    return true;
  }
  // Set before the thread starts, so that its first step already finds a starting state. A test
  // workflow begins at the welcome screen and so skips the lock and requirement states.
  setCurrentState(context_.isTestWorkflow ? SHOW_WELCOME_SCREEN : ACQUIRE_LOCKS);
  if (!workflowThread_.Start(&WorkflowManager::workflowThreadProc, this, nullptr) ||
      !workflowThread_.GetThreadHandle()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "failed to create a new worker thread.");
    return false;
  }
  return true;
}

// Must not be called from a handler, because the worker would then wait for itself.
int32_t WorkflowManager::waitForWorkflowThread() {
  if (workflowThread_.GetThreadHandle()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelDebug, kCategory,
                   "Waiting for workflowThread to terminate.");
    workflowThread_.Stop(nullptr, false);
  }
  // Joined after the worker has ended, so no handler is still running while the list is walked.
  // Outside shutdown these threads are left running.
  if (context_.isShuttingDown) {
    for (const auto& steps : steps_) steps->joinThreads();
  }
  return getErrorCode();
}

void WorkflowManager::workflowThreadProc(void* self) {
  static_cast<WorkflowManager*>(self)->runWorkflowLoop();
}

void WorkflowManager::runWorkflowLoop() {
  while (!context_.isShuttingDown) {
    clock_->sleepFor(kPollInterval);
    // Shutdown may be flagged during the sleep; without this second test one more step would run
    // after it.
    if (context_.isShuttingDown) break;
    executeCurrentState();
  }
}

// The order of the tests matters: a state that belongs to the other process returns before the
// pending action is looked at, so that action stays in the block.
void WorkflowManager::executeCurrentState() {
  const int32_t state = getCurrentState();
  // The child leaves parent-only states untouched and keeps polling until the state changes, for
  // example through a block received from the peer.
  if ((state & kStateParentOnly) != 0 && context_.isChildProcess) return;
  if ((state & kStateAdminOnly) != 0 && !context_.isAdmin) {
    IMessageGateway& gateway = context_.messageGateway();
    // An unelevated process may only wait here while its peer can still do the work. Any
    // connection state other than kNotConnected counts as a live peer; with none, nobody could
    // carry out the state and the run ends as fatal.
    if (gateway.getConnectionState() != IMessageGateway::kNotConnected) return;
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Admin only state and otherProcessNotActive");
    // Stored first, so the detail is already in the block when handleError runs.
    setErrorDetail("OtherProcessInactive" + gateway.getLastFailureText());
    handleError(1, false);
    // Comes after handleError so that the fatal state is the one that remains. It also makes a
    // later cancel skip the quit question.
    setCurrentState(FATAL_ERROR_STATE);
    return;
  }
  // A refused step is where this loop mirrors the block, for instance after a quit has changed the
  // state. While the user is being waited for, each poll comes through here, and the comparison in
  // syncStateToPeer keeps the repeats from being sent.
  if (!performUIAction()) {
    syncStateToPeer();
    return;
  }
  // The action may have moved the state on.
  const int32_t current = getCurrentState();
  // Tested after the user action, so waiting states still react to retry, cancel and quit although
  // they run no handler.
  if ((current & kStateWaiting) != 0) return;
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Performing operations for state: %s", getStateName(current).c_str());
  const auto handler = handlers_.find(current);
  if (handler == handlers_.end()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "currState not found, error case");
    return;
  }
  // Runs on the calling thread with no block lock held, so a handler is free to use the getters
  // and setters.
  handler->second();
}

void WorkflowManager::logUIAction(int32_t action) const {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kCategory,
                 "WorkflowManager::setCurrentUIAction : Current UI action set to : %d", action);
}

// True lets the state's handler run in the same step; false ends the step and leads to a sync with
// the peer.
bool WorkflowManager::performUIAction() {
  const int32_t action = getCurrentUIAction();
  // Not cleared here: it holds the workflow still on each poll until another action or a block
  // from the peer replaces it.
  if (action == UI_ACTION_WAITING_FOR_USER) return false;
  if (action == UI_ACTION_NONE) return true;
  logUIAction(UI_ACTION_NONE);
  {
    std::lock_guard lock(blockMutex_);
    // Cleared before the switch, because cancelWorkflow stores a follow-up action that a later
    // clear would wipe out.
    state_.uiAction = UI_ACTION_NONE;
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "Executing UI action: %d",
                 action);
  switch (action) {
    case UI_ACTION_PROXY_CREDENTIALS_ENTERED: {
      const std::string username = context_.getProxyUsername();
      const std::string password = context_.getProxyPassword();
      if (IViewMediator* view = context_.viewMediator()) {
        view->setProxyCredentials(username, password);
      }
      context_.etsWrapper().setProxyCredentials(username, password);
      context_.ingestWrapper().setProxyCredentials(username, password);
      // The sign-in library makes requests of its own (the device token after the sign-in
      // page): without the entered credentials the proxy refuses them.
      context_.userProfile().setProxyCredentials();
      context_.messageGateway().sendProxyData();
      // Comes last, so that what the retry triggers finds the credentials already handed to the
      // view, the wrappers, the profile and the peer.
      retryCurrentState();
      return true;
    }
    case UI_ACTION_RETRY: {
      std::lock_guard lock(blockMutex_);
      state_.errorCodeText.fill('\0');
      state_.errorDetail.fill('\0');
    }
      // Stands outside the braces above so that the lock is released first. retryCurrentState
      // takes the same non-recursive mutex and would deadlock inside them.
      retryCurrentState();
      return true;
    case UI_ACTION_CANCEL:
      cancelWorkflow();
      return false;
    case UI_ACTION_QUIT_CONFIRMED:
      quitConfirmed();
      // quitConfirmed leaves INSTALLING_ZOV in place, so the step goes on. In other states it has
      // set TERMINATE_WUR, and false sends that to the peer before its handler runs on a later
      // poll.
      return getCurrentState() == INSTALLING_ZOV;
    case UI_ACTION_QUIT_DECLINED:
      return quitDeclined();
    default:
      return true;
  }
}

void WorkflowManager::quitConfirmed() {
  context_.etsWrapper().sendQuitEvent();
  context_.ingestWrapper().sendQuitEvent();
  setQuitStatus(QUIT_STATUS_CONFIRMED);
  if (IViewMediator* view = context_.viewMediator()) view->showStatusScreen(3);
  const int32_t state = getCurrentState();
  if (state == INSTALLING_PRODUCT) {
    if (IProductInstallManager* products = context_.productInstallManager()) {
      products->productPerformAction(IProductInstallManager::kCancel);
    }
  }
  // The install thread sees the confirmed quit, cancels and ends the workflow itself.
  if (state == INSTALLING_ZOV) return;
  std::lock_guard lock(blockMutex_);
  // Keeps an earlier failure as the reported result: 0 becomes kErrorCodeUserQuit, while a code
  // such as 5 stays 5.
  if (state_.errorCode == 0) state_.errorCode = kErrorCodeUserQuit;
  state_.state = TERMINATE_WUR;
}

bool WorkflowManager::quitDeclined() {
  // Read before locking, because getCurrentState takes the same mutex.
  const int32_t state = getCurrentState();
  std::lock_guard lock(blockMutex_);
  // Lets the next cancel ask again; while this is set, cancelWorkflow treats a cancel as a
  // confirmed quit.
  state_.quitConfirmationShown = 0;
  state_.errorCodeText.fill('\0');
  if (state == SHOWING_SIGNIN_SCREEN || state == SHOWING_TYPE3_SIGNIN_SCREEN) {
    // Goes back to the state that starts the sign-in, since the state showing it is not re-entered
    // by itself.
    state_.state = START_SIGNIN_WORKFLOW;
    return false;
  }
  if (state == INSTALLING_ASYNC_PRODUCT) return true;
  // Reached only outside the sign-in and async product states, which return earlier and leave the
  // quit status as it was.
  state_.quitStatus = QUIT_STATUS_DECLINED;
  return false;
}

void WorkflowManager::retryCurrentState() {
  const int32_t state = getCurrentState();
  // Collected before the switch, so the event names the state in which retry was clicked and not
  // the one it leads to.
  AnalyticsParams params{{"event.workflow", "Debug"},
                         {"ovi.workflow_state", getStateName(state)},
                         {"event.pagename", getScreenName(getCurrentScreen())}};
  IViewMediator* view = context_.viewMediator();
  switch (state) {
    case ACQUIRE_LOCKS:
      // Must be read before lockStatus is reset below. The state stays ACQUIRE_LOCKS, so its
      // handler makes the new attempt.
      if (lockStatus == 2) {
        params["ovi.event_type"] = "Bootstapper lock";
        quickLockCheck = false;
      }
      lockStatus = 0;
      if (view != nullptr) view->showStatusScreen(2);
      break;
    case CHECK_FOR_NETWORK:
      // Retry after this check moves on to the next state instead of repeating it, as in the two
      // cases below. Because executeCurrentState reads the state again, the new state's handler
      // can run in the same step.
      setCurrentState(CHECK_FOR_PLATFORM_COMPATIBILITY);
      break;
    case CHECK_FOR_PLATFORM_COMPATIBILITY:
      setCurrentState(CHECK_PRODUCT_SYSTEM_REQUIREMENTS);
      break;
    case CHECK_PRODUCT_SYSTEM_REQUIREMENTS:
      setCurrentState(SHOW_WELCOME_SCREEN);
      break;
    case SHOWING_SIGNIN_SCREEN:
      if (view != nullptr) {
        view->showStatusScreen(1);
        view->showSignInView();
      }
      break;
    case DOWNLOADING_DORN:
      setCurrentState(DOWNLOAD_AND_LOAD_DORN);
      break;
    case INSTALLING_ZOV: {
      // The state does not change here; the quit status is the only block field this branch
      // writes, so it carries the retry request.
      setQuitStatus(QUIT_STATUS_RETRY);
      const int32_t code = getErrorCode();
      const std::string codeText = getDornStatusName(code);
      context_.etsWrapper().sendDownloadRetryEvent(codeText);
      IngestWrapper& ingest = context_.ingestWrapper();
      ingest.sendErrorEvent(analytics_events::kDownloadRetryCode, ingest.getInstallWorkflowName(),
                            "retry", code, "download", codeText, 0,
                            {{"event.value", std::to_string(getProgressBlock().progress)}});
      break;
    }
    case INSTALLING_ASYNC_PRODUCT:
    case INSTALLING_PRODUCT:
      if (IProductInstallManager* products = context_.productInstallManager()) {
        products->productPerformAction(IProductInstallManager::kInstall);
      }
      break;
    default:
      break;
  }
  // Sent for each retry, and for states without a branch above it is the only effect.
  context_.ingestWrapper().sendEvent("", analytics_events::kRetryClicked, "debug", "log", "",
                                     params);
}

void WorkflowManager::cancelWorkflow() {
  std::unique_lock lock(blockMutex_);
  // A fatal error ends the run whatever the alert offered.
  if (state_.quitConfirmationShown == 0 && state_.retryable != 0 &&
      state_.state != FATAL_ERROR_STATE) {
    state_.uiAction = UI_ACTION_WAITING_FOR_USER;
    state_.quitStatus = QUIT_STATUS_CONFIRMATION_SHOWN;
    state_.quitConfirmationShown = 1;
    // Released before the view is called, since a view that used a setter during the call would
    // block on this mutex.
    lock.unlock();
    logUIAction(UI_ACTION_WAITING_FOR_USER);
    if (IViewMediator* view = context_.viewMediator()) view->showQuitConfirmation();
    return;
  }
  // Only stored here; performUIAction carries it out on a later step.
  state_.uiAction = UI_ACTION_QUIT_CONFIRMED;
  lock.unlock();
  logUIAction(UI_ACTION_QUIT_CONFIRMED);
}

// State block fields.

int32_t WorkflowManager::getCurrentState() const {
  // Each accessor holds the lock for one access only. A decision that depends on several fields,
  // or a read followed by a write, needs one hold around the whole, as in cancelWorkflow.
  return withBlock([&] { return state_.state; });
}
void WorkflowManager::setCurrentState(int32_t state) {
  withBlock([&] { state_.state = state; });
}
int32_t WorkflowManager::getCurrentUIAction() const {
  return withBlock([&] { return state_.uiAction; });
}
void WorkflowManager::setCurrentUIAction(int32_t action) {
  logUIAction(action);
  // There is a single slot, so a new action replaces one that has not been performed yet.
  withBlock([&] { state_.uiAction = action; });
}
int32_t WorkflowManager::getCurrentScreen() const {
  return withBlock([&] { return state_.uiScreen; });
}
void WorkflowManager::setCurrentScreen(int32_t screen) {
  // The time restarts on each call, even when the same screen is set again.
  context_.screenShownTime = clock_->now();
  withBlock([&] { state_.uiScreen = screen; });
}
int32_t WorkflowManager::getQuitStatus() const {
  return withBlock([&] { return state_.quitStatus; });
}
void WorkflowManager::setQuitStatus(int32_t status) {
  withBlock([&] { state_.quitStatus = status; });
}
int32_t WorkflowManager::getErrorCode() const {
  return withBlock([&] { return state_.errorCode; });
}
void WorkflowManager::setErrorCode(int32_t code) {
  withBlock([&] { state_.errorCode = code; });
}
bool WorkflowManager::isRetryable() const {
  // Flags are stored as 1 or 0 but read as nonzero, so any nonzero value in a block from the peer
  // counts as true.
  return withBlock([&] { return state_.retryable != 0; });
}
void WorkflowManager::setRetryable(bool retryable) {
  withBlock([&] { state_.retryable = retryable ? 1 : 0; });
}
bool WorkflowManager::isQuitByUser() const {
  return withBlock([&] { return state_.quitByUser != 0; });
}
void WorkflowManager::setQuitByUser(bool quit) {
  withBlock([&] { state_.quitByUser = quit ? 1 : 0; });
}
bool WorkflowManager::isQuitConfirmationShown() const {
  return withBlock([&] { return state_.quitConfirmationShown != 0; });
}
void WorkflowManager::setQuitConfirmationShown(bool shown) {
  withBlock([&] { state_.quitConfirmationShown = shown ? 1 : 0; });
}
bool WorkflowManager::isDesktopAppInstalled() const {
  return withBlock([&] { return state_.desktopAppInstalled != 0; });
}
void WorkflowManager::setDesktopAppInstalled(bool installed) {
  withBlock([&] { state_.desktopAppInstalled = installed ? 1 : 0; });
}
float WorkflowManager::getInstallProgress() const {
  return withBlock([&] { return state_.installProgress; });
}
std::string WorkflowManager::getErrorDetail() const {
  return withBlock([&] { return GetStateBlockText(state_.errorDetail); });
}
void WorkflowManager::setErrorDetail(const std::string& text) {
  // The block has a fixed size, so a text longer than the field cannot be kept whole.
  withBlock([&] { SetStateBlockText(state_.errorDetail, text); });
}
std::string WorkflowManager::getErrorCodeText() const {
  return withBlock([&] { return GetStateBlockText(state_.errorCodeText); });
}
void WorkflowManager::setErrorCodeText(const std::string& text) {
  withBlock([&] { SetStateBlockText(state_.errorCodeText, text); });
}
StateBlock WorkflowManager::getStateBlock() const {
  // Copies the whole block in one lock hold, so its fields belong together, which separate getter
  // calls cannot promise.
  return withBlock([&] { return state_; });
}
ProgressBlock WorkflowManager::getProgressBlock() const {
  return withBlock([&] { return progress_; });
}
void WorkflowManager::setProgressBlock(const ProgressBlock& block) {
  withBlock([&] { progress_ = block; });
}

// The baseline follows each call, downwards too. From 10, a call with 25 updates the view, 20 is
// stored silently, and 22 updates the view again because it is compared with 20.
void WorkflowManager::setInstallProgress(int percent) {
  bool advanced = false;
  {
    std::lock_guard lock(blockMutex_);
    state_.installProgress = static_cast<float>(percent);
    advanced = state_.installProgress > lastSentState_.installProgress;
    // Also hides the new value from syncStateToPeer: a change of progress alone does not cause a
    // state block to be sent.
    lastSentState_.installProgress = state_.installProgress;
  }
  if (!advanced) return;
  if (IViewMediator* view = context_.viewMediator()) view->updateZOVProgress(percent);
}

// Mirroring.

bool WorkflowManager::isStateBlockEqual(const StateBlock& a, const StateBlock& b) {
  return IsStateBlockEqual(a, b);
}

void WorkflowManager::syncStateToPeer() {
  StateBlock snapshot;
  {
    std::lock_guard lock(blockMutex_);
    // Comparing, copying and recording happen in one lock hold, so two threads that call at once
    // do not both send the same change.
    if (IsStateBlockEqual(state_, lastSentState_)) return;
    snapshot = state_;
    // Recorded as sent whether or not the send works, so a failing peer is not flooded.
    lastSentState_ = state_;
  }
  context_.messageGateway().sendPacket(IMessageGateway::kPacketStateBlock,
                                       StateBlockToBase64(snapshot));
}

void WorkflowManager::syncProgressToPeer() {
  ProgressBlock snapshot;
  {
    std::lock_guard lock(blockMutex_);
    // Progress has its own baseline and packet, so frequent progress updates do not resend the
    // state block. executeCurrentState does not call this itself.
    if (progress_ == lastSentProgress_) return;
    snapshot = progress_;
    lastSentProgress_ = progress_;
  }
  context_.messageGateway().sendPacket(IMessageGateway::kPacketProgressBlock,
                                       ProgressBlockToBase64(snapshot));
}

bool WorkflowManager::syncStateFromPeer(const std::string& text) {
  const std::optional<StateBlock> block = StateBlockFromBase64(text);
  if (!block) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "syncStateFromPeer: ignoring a state block that is not %zu bytes",
                   kStateBlockSize);
    return false;
  }
  std::lock_guard lock(blockMutex_);
  // Replaces every field, including a pending user action, so a local change that was not sent yet
  // is overwritten.
  state_ = *block;
  // Marks the received block as already exchanged. Otherwise the next sync would see a difference
  // and echo the block back to its sender.
  lastSentState_ = *block;
  return true;
}

// Decodes before locking, so a refused text leaves both the progress and its baseline as they
// were.
bool WorkflowManager::syncProgressFromPeer(const std::string& text) {
  const std::optional<ProgressBlock> block = ProgressBlockFromBase64(text);
  if (!block) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "syncProgressFromPeer: ignoring a progress block that is not %zu bytes",
                   kProgressBlockSize);
    return false;
  }
  std::lock_guard lock(blockMutex_);
  progress_ = *block;
  lastSentProgress_ = *block;
  return true;
}
