/*
 * Reports errors to the user and to the state block shared with the peer process. handleError
 * records the code, chooses the keys by code and by checks of the network or the temporary
 * folders, and passes them to showErrorAlert, which stores the prefixed code text, shows the alert
 * and syncs the block. Network errors pass through handleNetworkError first, which may reload the
 * sign-in view instead. A silent run shows none of these error alerts: it records the code, moves
 * to the end state and prints one result line. Changes to the block are made under blockMutex_,
 * which is released before the view is called.
 */
#include <iostream>

#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/neighbours/analytics.h"
#include "installer/workflow/neighbours/analytics_events.h"
#include "installer/workflow/neighbours/user_profile.h"
#include "installer/workflow/neighbours/view_mediator.h"
#include "installer/workflow/workflow_error_table.h"
#include "installer/workflow/workflow_manager.h"

namespace {

constexpr char kCategory[] = "WorkflowManager";
constexpr int32_t kNetworkErrorCode = 206;
constexpr int32_t kProxyErrorCode = 212;
// Code shown for the temporary-folder variant of codes 1 and 81.
constexpr char kTmpFolderCodeText[] = "702";
// Silent reloads of the sign-in view before a network error is shown.
constexpr int32_t kSilentNetworkReloads = 5;

// An unknown kind gives no letter, and the stored text is then the bare code.
std::string PrefixLetter(int prefixKind) {
  switch (prefixKind) {
    case ERROR_PREFIX_INSTALLER:
      return "P";
    case ERROR_PREFIX_PRODUCT:
      return "C";
    case ERROR_PREFIX_SYSTEM:
      return "K";
    default:
      return "";
  }
}

// Screens on which handleNetworkError reloads the sign-in view before it reports anything,
// including the spinners shown around sign-in.
bool IsSignInScreen(int32_t screen) {
  switch (screen) {
    case SPINNER_BETWEEN_WELCOME_LUMO:
    case LUMO_SCREEN:
    case SPINNER_BEFORE_LUMO_TYPE3:
    case SPINNER_BEFORE_WEBSSO_POLLING_SCREEN:
    case SPINNER_AFTER_WEBSSO_POLLING_SCREEN:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Entry point for an installer error. In a silent run it ends the workflow, except during the
// library's install; otherwise it makes the workflow wait for the user and shows the alert that
// fits the code. Code 0 in an interactive run causes the wait without an alert.
void WorkflowManager::handleError(int32_t code, bool retryable) {
  if (context_.isSilent) {
    // A silent run ends with this code as its exit code, so a failure never reads as success.
    const int32_t recorded = code == 0 ? 1 : code;
    {
      // Code, pending action and state change under one lock, so a reader holding it cannot see
      // the end state without the code that led there.
      std::lock_guard lock(blockMutex_);
      state_.errorCode = recorded;
      state_.retryable = retryable ? 1 : 0;
      // Nobody answers in a silent run: a wait for the user would keep the end from running.
      state_.uiAction = UI_ACTION_NONE;
      // While the library installs, its thread ends the step once the library has returned:
      // ending the workflow now would give the locks back while it still works.
      if (state_.state == INSTALLING_ZOV) return;
      state_.state = TERMINATE_WUR;
    }
    // The claim decides who prints: once the line has been claimed, a later error still replaces
    // the recorded code but prints nothing.
    if (claimResultLine()) {
      std::cout << "Installation failed with error code: " << recorded << "\n" << std::flush;
    }
    return;
  }
  {
    std::lock_guard lock(blockMutex_);
    state_.errorCode = code;
    state_.retryable = retryable ? 1 : 0;
    state_.uiAction = UI_ACTION_WAITING_FOR_USER;
  }
  logUIAction(UI_ACTION_WAITING_FOR_USER);
  if (code == 0) return;

  std::string codeText = std::to_string(code);
  int prefixKind = ERROR_PREFIX_INSTALLER;
  WorkflowErrorKeys keys;
  if (code == kProxyErrorCode && retryable) {
    // The prompt takes the place of an error alert, so this path returns before showErrorAlert and
    // the block keeps 212 as its error code. The peer is synced here because that call is skipped.
    setQuitStatus(QUIT_STATUS_CONFIRMATION_SHOWN);
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "Prompting for proxy credentials");
    if (IViewMediator* view = context_.viewMediator()) view->showProxyAlert();
    syncStateToPeer();
    return;
  }
  if (code == kNetworkErrorCode) {
    // The argument true asks for a fresh check. When the network is usable or the state is 4, the
    // server is named as unreachable; other states are shown as no network.
    const int state = context_.userProfile().getNetworkState(true);
    keys = NetworkErrorKeys(state == 4 || state == UserProfile::kNetworkUsable);
  } else if ((code == 1 || code == 81) &&
             !TmpFolderChecks(tmpFolderLocations_, InstallerLogHook).isTmpAccessible()) {
    // The permissions of both folders go into the detail as "privateTmp:<first>||tmp:<second>", so
    // the record tells which folder was at fault.
    const TmpFolderChecks checks(tmpFolderLocations_, InstallerLogHook);
    std::string privateTmp;
    std::string tmp;
    checks.getPrivateTmpDirectoryPermission(privateTmp);
    checks.getTmpDirectoryPermission(tmp);
    setErrorDetail("privateTmp:" + privateTmp + "||" + "tmp:" + tmp);
    // With the system prefix the stored text becomes "K702", while the original 1 or 81 no longer
    // appears in the alert.
    codeText = kTmpFolderCodeText;
    prefixKind = ERROR_PREFIX_SYSTEM;
    keys = TmpFolderErrorKeys();
  } else {
    keys = LookupWorkflowErrorKeys(code);
    // Code 21 is shown without a number. The empty text also makes showErrorAlert leave the stored
    // code text as it was.
    if (code == 21) codeText.clear();
  }
  showErrorAlert(keys.messageKey, retryable ? ALERT_RETRY : ALERT_NONE, codeText, "", keys.titleKey,
                 "", false, keys.fixKeys, prefixKind, "");
}

// Common path of the error alerts. The block is set to wait before the view is called, and the
// peer is told afterwards. The view gets the code without its letter; the block stores it with the
// letter.
void WorkflowManager::showErrorAlert(const std::string& messageKey, int alertType,
                                     const std::string& codeText, const std::string& errorParameter,
                                     const std::string& titleKey, const std::string& moreInfoLink,
                                     bool appendParametersAtEnd,
                                     const std::vector<std::string>& fixKeys, int prefixKind,
                                     const std::string& additionalDescription) {
  if (context_.isSilent) return;
  logUIAction(UI_ACTION_WAITING_FOR_USER);
  {
    std::lock_guard lock(blockMutex_);
    state_.uiAction = UI_ACTION_WAITING_FOR_USER;
    // The numeric code is cleared, so after an alert the code lives on as text: 42 from the
    // installer leaves 0 here and "P42" in errorCodeText.
    state_.errorCode = 0;
    // An alert without a button can still be closed: cancel then quits at once.
    state_.retryable = alertType != ALERT_NONE ? 1 : 0;
    if (!codeText.empty()) {
      SetStateBlockText(state_.errorCodeText, PrefixLetter(prefixKind) + codeText);
    }
  }
  if (IViewMediator* view = context_.viewMediator()) {
    view->showErrorAlert(messageKey, alertType, codeText, errorParameter, titleKey, moreInfoLink,
                         appendParametersAtEnd, fixKeys, additionalDescription);
  }
  syncStateToPeer();
}

// Asks the user to confirm. The block is handled as for an error alert, but it is marked retryable
// in every case and the view receives the two keys alone.
void WorkflowManager::showConfirmationAlert(const std::string& messageKey,
                                            const std::string& titleKey,
                                            const std::string& codeText, int prefixKind) {
  if (context_.isSilent) return;
  logUIAction(UI_ACTION_WAITING_FOR_USER);
  {
    std::lock_guard lock(blockMutex_);
    state_.uiAction = UI_ACTION_WAITING_FOR_USER;
    state_.errorCode = 0;
    state_.retryable = 1;
    if (!codeText.empty()) {
      SetStateBlockText(state_.errorCodeText, PrefixLetter(prefixKind) + codeText);
    }
  }
  if (IViewMediator* view = context_.viewMediator()) {
    view->showConfirmationAlert(messageKey, titleKey);
  }
  syncStateToPeer();
}

// Shows that the product cannot run on this system. The presence of a code decides what is stored:
// "12" gives "P12" with the detail "not-compatible-minOs", an empty code gives two fixed texts.
// The detail lines go to the view and are not stored.
void WorkflowManager::showCompatibilityErrorAlert(const std::string& codeText,
                                                  const std::vector<std::string>& detailLines) {
  logUIAction(UI_ACTION_WAITING_FOR_USER);
  const std::string messageKey = "ovi.error.product.updateRequired";
  {
    std::lock_guard lock(blockMutex_);
    state_.uiAction = UI_ACTION_WAITING_FOR_USER;
    if (!codeText.empty()) {
      SetStateBlockText(state_.errorCodeText, "P" + codeText);
      SetStateBlockText(state_.errorDetail, "not-compatible-minOs");
    } else {
      SetStateBlockText(state_.errorCodeText, "CompatibilityError");
      SetStateBlockText(state_.errorDetail, "not-compatible");
    }
    state_.errorCode = 0;
  }
  if (IViewMediator* view = context_.viewMediator()) {
    view->showCompatibilityErrorAlert(messageKey, messageKey + ".title", codeText, ALERT_CONTINUE,
                                      detailLines);
  }
  syncStateToPeer();
}

// On a sign-in screen the first five errors in a row reload the view and the sixth is shown; on
// other screens the first one is shown. The event is sent for shown errors, not for silent
// reloads.
void WorkflowManager::handleNetworkError(const std::string& errorText) {
  if (IsSignInScreen(getCurrentScreen())) {
    // fetch_add returns the count before this error, so the values 0 to 4 reload and 5 falls
    // through to the alert.
    const int32_t taken = networkRetryCount.fetch_add(1);
    if (taken < kSilentNetworkReloads) {
      // The pause runs on the calling thread, which is held for a second before each reload.
      clock_->sleepFor(std::chrono::seconds(1));
      if (IViewMediator* view = context_.viewMediator()) view->showSignInView();
      return;
    }
    handleError(kNetworkErrorCode, true);
    // Starting again from zero gives the next series of failures its own five reloads.
    networkRetryCount = 0;
  } else {
    handleError(kNetworkErrorCode, true);
  }
  sendNetworkErrorEvent(errorText);
}

// Reports a network error to analytics with the current state and screen. Nothing is sent in
// network state 5.
void WorkflowManager::sendNetworkErrorEvent(const std::string& errorText) {
  const int state = context_.userProfile().getNetworkState(false);
  if (state == 5) return;
  AnalyticsParams params{{"event.workflow", "Debug"},
                         {"ovi.event_code", "OVI-NETWORK_ERROR"},
                         {"ovi.event_type", "P206"},
                         {"ovi.workflow_state", getStateName(getCurrentState())},
                         {"event.pagename", getScreenName(getCurrentScreen())},
                         {"event.error_type", state == 4 ? "zelvoServerError" : "success"}};
  // The description key is left out, not sent empty, when there is no text.
  if (!errorText.empty()) params["event.error_desc"] = errorText;
  context_.ingestWrapper().sendEvent("", analytics_events::kNetworkError, "debug", "log", "error",
                                     params);
}

// Falls back to the decimal number, so the result is usable for codes without a name.
std::string WorkflowManager::getDornStatusName(int32_t code) const {
  std::string name;
  if (context_.etsWrapper().findDornStatusName(code, name)) return name;
  return std::to_string(code);
}

// Tries the download error names first, then the Dorn status names, and ends with the number as
// text.
std::string WorkflowManager::getDownloadSubErrorName(int32_t code) const {
  std::string name;
  if (context_.etsWrapper().findDownloadErrorName(code, name)) return name;
  return getDornStatusName(code);
}
