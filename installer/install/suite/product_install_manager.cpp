/*
 * Follows a product installation that runs elsewhere and turns its messages into progress, errors
 * and workflow states. Registration starts one watchdog that repeats the request a limited number
 * of times; the acknowledgement starts a second one that watches for silence. Status messages are
 * parsed, filtered and applied, and they restart the silence window. An error or a question ends
 * that second watchdog, and further progress or a new install action starts it again. threadMutex_
 * guards starting and joining the two threads, confirmationMutex_ the ids of a question.
 */
#include "installer/install/suite/product_install_manager.h"

#include <cstdlib>

#include "foundation/system/os_facts.h"
#include "foundation/xml/xml_parser.h"
#include "installer/app/application_context.h"
#include "installer/install/suite/tolvek_wrapper_helper.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/workflow_manager.h"

namespace {

constexpr char kCategory[] = "ProductInstallManager";

void Log(tarvo::LogLevel level, const char* text) {
  LogToInstaller(InstallerLogHook, level, kCategory, "%s", text);
}

}  // namespace

// The keys of statusCodes_ are matched letter for letter with the status text, and the numbers
// have to agree with the kStatus constants that parseStatusMsg and handleStatus compare with. The
// timer callbacks refer to the context, so it must outlive this object.
ProductInstallManager::ProductInstallManager(ApplicationContext& context,
                                             SuiteMessageSender& sender, Hooks hooks)
    : context_(context),
      sender_(sender),
      hooks_(std::move(hooks)),
      responseTimer_(hooks_.clock, [&context] { return context.isShuttingDown.load(); }),
      ackTimer_(hooks_.clock, [&context] { return context.isShuttingDown.load(); }),
      statusCodes_{{"Waiting", 0},    {"Extracting", 1}, {"Failed", 2},
                   {"Cancelling", 3}, {"Cancelled", 4},  {"inProgress", 5},
                   {"Finsihing", 6},  {"Completed", 7},  {"needConfirmation", 8}} {}

ProductInstallManager::~ProductInstallManager() { shutdown(); }

// stopping_ is set first, so a thread start under way sees it when it looks again after its join.
// The timers are interrupted before the joins, which could otherwise last until a running wait
// times out.
void ProductInstallManager::shutdown() {
  stopping_ = true;
  ackTimer_.interrupt();
  responseTimer_.interrupt();
  // Threads are joined while this mutex is held, here and at a restart, so code that runs on a
  // watchdog thread must not take it: the two would wait for each other.
  std::lock_guard lock(threadMutex_);
  if (ackThread_.GetThreadHandle()) ackThread_.Stop(nullptr, false);
  if (responseThread_.GetThreadHandle()) responseThread_.Stop(nullptr, false);
}

bool ProductInstallManager::stopping() const { return stopping_ || context_.isShuttingDown; }

bool ProductInstallManager::isProductInstalling() const {
  const int32_t state = context_.workflowManager().getCurrentState();
  return state == INSTALLING_ASYNC_PRODUCT || state == INSTALL_PRODUCT ||
         state == INSTALLING_PRODUCT;
}

// Starts the acknowledgement watchdog and then sends the registration. If the thread can't be
// started, no registration is sent and the no-progress path follows.
void ProductInstallManager::registerWithAppBL() {
  {
    std::lock_guard lock(threadMutex_);
    if (stopping()) return;
    // One acknowledgement watchdog at a time: the earlier one is ended and joined first.
    if (ackThread_.GetThreadHandle()) {
      ackTimer_.interrupt();
      ackThread_.Stop(nullptr, false);
      // A shutdown that came meanwhile keeps its interruption.
      if (stopping()) return;
      ackTimer_.resume();
    }
    // Armed before the registration goes out, so an early acknowledgement is not lost.
    ackTimer_.arm();
    if (!ackThread_.Start(&ProductInstallManager::appsBLAckWaitingThreadProc, this, nullptr)) {
      ackTimer_.disarm();
      Log(tarvo::kLogLevelWarn, "Inside registerWithAppBL, failed to create a new thread.");
    } else {
      sender_.sendSuiteMessage(suite_messages::kRegister, "");
      return;
    }
  }
  // Called after the lock is released, so that the launch hook and the alert do not run under
  // threadMutex_.
  showProductNoProgressError();
}

void ProductInstallManager::appsBLAckWaitingThreadProc(void* self) {
  static_cast<ProductInstallManager*>(self)->runAckWatchdog();
}

// A timeout sends the registration again until kMaxRegisterResends is used up. With a limit of 2,
// for example, the first and second timeouts resend and the third shows the error, after three
// registrations in all.
void ProductInstallManager::runAckWatchdog() {
  const WatchdogTimer::DisarmOnExit disarm(ackTimer_);
  int resends = 0;
  while (isProductInstalling() && !stopping()) {
    const WatchdogTimer::Wake wake = ackTimer_.wait(std::chrono::milliseconds(kAckWaitMs));
    // An acknowledgement or an interruption ends the watch. After a timeout the state is checked
    // again, since it may have changed during the wait.
    if (wake != WatchdogTimer::Wake::kTimedOut || !isProductInstalling() || stopping()) return;
    Log(tarvo::kLogLevelError, "Inside appsBLAckWaitingThreadProc, AppsBL register Ack TimeOUT");
    if (resends == kMaxRegisterResends) {
      showProductNoProgressError();
      return;
    }
    ++resends;
    sender_.sendSuiteMessage(suite_messages::kRegister, "");
  }
}

void ProductInstallManager::resetAppsBLTimer() {
  Log(tarvo::kLogLevelInfo, "resetting AppsBL timer.");
  responseTimer_.signalIfArmed();
}

// Does nothing if a watchdog is marked as running, and leaves its current window as it is. Message
// handling and productPerformAction both come here, so the check and the start share one lock.
void ProductInstallManager::startAppsBLResponseThread() {
  {
    std::lock_guard lock(threadMutex_);
    if (responseThreadRunning_) {
      Log(tarvo::kLogLevelWarn, "Inside startAppsBLResponseThread, Thread already running.");
      return;
    }
    if (stopping()) return;
    // The earlier watchdog was told to end when its flag was cleared; it is joined first.
    if (responseThread_.GetThreadHandle()) {
      responseTimer_.interrupt();
      responseThread_.Stop(nullptr, false);
      if (stopping()) return;
      responseTimer_.resume();
    }
    // Set before the start, because the loop in runResponseWatchdog tests it and a fast thread
    // would otherwise end at once.
    responseThreadRunning_ = true;
    responseTimer_.arm();
    if (responseThread_.Start(&ProductInstallManager::appsBLResponseWaitingThreadProc, this,
                              nullptr)) {
      return;
    }
    responseThreadRunning_ = false;
    responseTimer_.disarm();
    Log(tarvo::kLogLevelWarn, "Inside startAppsBLResponseThread, failed to create a new thread.");
  }
  showProductNoProgressError();
}

void ProductInstallManager::appsBLResponseWaitingThreadProc(void* self) {
  static_cast<ProductInstallManager*>(self)->runResponseWatchdog();
}

// resetAppsBLTimer ends a wait early, and the loop opens a full new window. A timeout counts only
// in INSTALLING_PRODUCT; in the other two installing states it leads to another window. The error
// path leaves the installing states, which ends the loop.
void ProductInstallManager::runResponseWatchdog() {
  const WatchdogTimer::DisarmOnExit disarm(responseTimer_);
  WorkflowManager& workflow = context_.workflowManager();
  while (isProductInstalling() && responseThreadRunning_ && !stopping()) {
    const WatchdogTimer::Wake wake = responseTimer_.wait(std::chrono::milliseconds(kResponseWaitMs));
    if (wake == WatchdogTimer::Wake::kInterrupted || stopping()) return;
    if (wake == WatchdogTimer::Wake::kTimedOut && workflow.getCurrentState() == INSTALLING_PRODUCT) {
      Log(tarvo::kLogLevelError, "Inside appsBLResponseWaitingThreadProc, AppsBL response TimeOUT");
      sender_.sendSuiteMessage(suite_messages::kDeregister, "");
      showProductNoProgressError();
    }
  }
}

void ProductInstallManager::processAppsBLMsg(int type, const std::string& text) {
  if (stopping()) return;
  switch (type) {
    case 0:
      Log(tarvo::kLogLevelInfo, "Inside processAppsBLMsg, Regsiter ACK received.");
      ackTimer_.signalIfArmed();
      // While an error or a question is open, the silence watch stays off, since the user may take
      // any time to answer; handleStatus or productPerformAction starts it later.
      if (!errorShown_ && !confirmationPending_) startAppsBLResponseThread();
      return;
    case 1: {
      if (text.empty()) {
        Log(tarvo::kLogLevelError, "Inside processAppsBLMsg, Status Msg Empty.");
        return;
      }
      AppsBLStatus status;
      if (parseStatusMsg(text, status)) {
        handleStatus(status);
      } else {
        Log(tarvo::kLogLevelError, "Inside processAppsBLMsg, Status Msg Parsing failed");
      }
      return;
    }
    default:
      Log(tarvo::kLogLevelWarn, "Inside processAppsBLMsg, undefined MsgType.");
  }
}

// False means that the message is to be ignored, not that the install failed: broken XML, another
// sapCode, a command other than install or an unlisted status name. status may be partly filled by
// then, so the caller must drop it.
bool ProductInstallManager::parseStatusMsg(const std::string& text, AppsBLStatus& status) {
  if (text.empty()) {
    Log(tarvo::kLogLevelError, "Inside parseStatusMsg, Msg string is Empty");
    return false;
  }
  XMLParser parser;
  if (!parser.initWithXMLString(text)) {
    Log(tarvo::kLogLevelError, "Inside parseStatusMsg, Not able to init with XML String");
    return false;
  }
  std::string sapCode;
  if (!parser.stringValueForXQuery("/response/sapCode", sapCode) ||
      sapCode != context_.configXml.getSapCode()) {
    Log(tarvo::kLogLevelError, "Inside parseStatusMsg, SapCode is different, no need to process");
    return false;
  }
  std::string command;
  parser.stringValueForXQuery("/response/status/command", command);
  if (command != "install") {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "Inside parseStatusMsg, No Need to handle command : %s", command.c_str());
    return false;
  }
  std::string name;
  parser.stringValueForXQuery("/response/status/status", name);
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Inside parseStatusMsg, status from AppsBL : %s ", name.c_str());
  const auto code = statusCodes_.find(name);
  if (code == statusCodes_.end()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "Inside parseStatusMsg, status not found, ignore case : %s ", name.c_str());
    return false;
  }
  status.status = code->second;
  std::string value;
  if (parser.stringValueForXQuery("/response/status/cancelable", value) && value == "false") {
    status.cancelable = 0;
  }
  if (std::string percent;
      parser.stringValueForXQuery("/response/status/totalProgressPercent", percent)) {
    status.totalProgressPercent = std::atoi(percent.c_str());
  }
  if (status.status == kStatusFailed) {
    std::string errorCode;
    parser.stringValueForXQuery("/response/status/errorDetails/errorCode", errorCode);
    status.errorCode = std::atoi(errorCode.c_str());
  }
  if (status.status == kStatusNeedConfirmation &&
      parser.nodeExistsXQuery(
          "/response/status/confirmationDetails/confirmationBody/conflictingProcessesList")) {
    // A question without a usable continue button is dropped, because actionXml would have no
    // button id to send back.
    return parseConflictProcessMsg(text, status);
  }
  return true;
}

// Reads the question into status and keeps its two ids for actionXml. The lock is held for the
// whole parse, so a reader does not see the confirmation id of one message with the button id of
// another.
bool ProductInstallManager::parseConflictProcessMsg(const std::string& text,
                                                    AppsBLStatus& status) {
  XMLParser parser;
  if (!parser.initWithXMLString(text)) {
    Log(tarvo::kLogLevelError,
        "Inside parseConflictProcessMsg, Not able to init with XML inMsgString");
    return false;
  }
  std::lock_guard lock(confirmationMutex_);
  confirmationID_.clear();
  continueButtonID_.clear();
  parser.stringValueForXQuery(
      "/response/status/confirmationDetails/confirmationBody/conflictingProcessesList",
      status.conflictingProcesses);
  parser.stringValueForXQuery("/response/status/confirmationDetails/confirmationID",
                              confirmationID_);
  int32_t count = 0;
  ZDNodeList buttons =
      parser.getNodeListForXQuery("/response/status/confirmationDetails/confirmationButtons", &count);
  for (int32_t i = 0; i < count; ++i) {
    std::string buttonXml;
    if (!parser.getNodeXMLStringOfNode(parser.getNodeAtIndexFromNodeList(buttons, i), buttonXml)) {
      Log(tarvo::kLogLevelError,
          "Inside parseStatusMsg, Error in getting XML string of buttonNode node");
      continue;
    }
    // Each button is parsed as a document of its own, so the paths start at /confirmationButtons
    // and find this button's value and id, not those of the first one.
    XMLParser button;
    if (!button.initWithXMLString(buttonXml)) {
      Log(tarvo::kLogLevelError,
          "Inside parseStatusMsg, Not able to init with confirmationButton XML String");
      continue;
    }
    std::string value;
    std::string id;
    if (button.stringValueForXQuery("/confirmationButtons/value", value) && value == "continue" &&
        button.stringValueForXQuery("/confirmationButtons/id", id)) {
      continueButtonID_ = id;
      break;
    }
  }
  return !continueButtonID_.empty();
}

// Messages outside the three installing states are dropped, so a repeated completion does not
// deregister twice. An accepted one restarts the silence window before its content is looked at,
// since even a failure shows that the other side is alive.
void ProductInstallManager::handleStatus(const AppsBLStatus& status) {
  if (!isProductInstalling()) {
    Log(tarvo::kLogLevelWarn, "Got progress message after product installation is done.");
    return;
  }
  setCloseButtonEnabled(status.cancelable != 0);
  resetAppsBLTimer();
  // Unsigned, so the default of -1 (no value) is skipped.
  if (static_cast<uint32_t>(status.totalProgressPercent) <= 100) {
    if (IViewMediator* view = context_.viewMediator()) {
      view->updateProductProgress(status.totalProgressPercent);
    }
    // Progress after an error or a question means that the install has moved on. showProductError
    // had cleared responseThreadRunning_, which lets the restart go ahead. A question repeated at
    // 40 percent is cleared here and shown again below.
    if (errorShown_ || confirmationPending_) {
      clearErrorState();
      errorShown_ = false;
      confirmationPending_ = false;
      startAppsBLResponseThread();
    }
  }
  if (status.status == kStatusFailed) {
    if (status.errorCode != kErrorConflictingProcess) showProductError(status.errorCode, "");
    return;
  }
  // 100 percent counts as completed whatever the status name says, failure excepted.
  if (status.status == kStatusCompleted || status.totalProgressPercent == 100) {
    sender_.sendSuiteMessage(suite_messages::kDeregister, "");
    context_.workflowManager().setCurrentState(POST_PRODUCT_INSTALL);
  } else if (status.status == kStatusNeedConfirmation && !status.conflictingProcesses.empty()) {
    // Set before the alert appears, so that an answer given at once finds it in
    // productPerformAction.
    confirmationPending_ = true;
    showProductError(kErrorConflictingProcess, status.conflictingProcesses);
  }
}

void ProductInstallManager::clearErrorState() {
  WorkflowManager& workflow = context_.workflowManager();
  workflow.setErrorCodeText("");
  workflow.setErrorDetail("");
  if (workflow.getCurrentUIAction() == UI_ACTION_WAITING_FOR_USER) {
    workflow.setCurrentUIAction(UI_ACTION_NONE);
  }
}

void ProductInstallManager::setCloseButtonEnabled(bool enabled) {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Cancel Button state updated %d", enabled ? 1 : 0);
  if (hooks_.enableCloseButton) hooks_.enableCloseButton(enabled);
}

// The running flag is cleared before the timer is signalled, so the woken watchdog sees it and
// ends; in the other order it could open one more window. The close button is enabled even if the
// last status forbade cancelling.
void ProductInstallManager::showProductError(int32_t code, const std::string& detail) {
  setCloseButtonEnabled(true);
  responseThreadRunning_ = false;
  errorShown_ = true;
  resetAppsBLTimer();
  bool translated = false;
  if (hooks_.runsTranslated) {
    translated = hooks_.runsTranslated();
  } else {
    int32_t state = 0;
    translated = GetProcessTranslationState(state) && state == 2;
  }
  const ProductErrorAlert alert = productErrorAlert(code, translated);
  context_.workflowManager().showErrorAlert(alert.messageKey, alert.alertType,
                                            std::to_string(code), detail, alert.titleKey, "",
                                            !detail.empty(), alert.fixActions,
                                            ERROR_PREFIX_PRODUCT, alert.additionalDescription);
}

// A run that is not in-app carries on to POST_PRODUCT_INSTALL without an alert. An in-app run
// stops in an error state and offers the user two actions.
void ProductInstallManager::showProductNoProgressError() {
  WorkflowManager& workflow = context_.workflowManager();
  if (!context_.configXml.isInAppInstaller()) {
    workflow.setCurrentState(POST_PRODUCT_INSTALL);
    return;
  }
  setCloseButtonEnabled(true);
  // Set before the launch hook runs: in this state OVDManager::handleAppsUILoaded does not
  // terminate the installer, so an application that reports its apps quickly does not end the run
  // that shows the alert.
  workflow.setCurrentState(PRODUCT_INSTALL_ERROR);
  if (hooks_.launchDesktopApp) hooks_.launchDesktopApp();
  workflow.showErrorAlert("ovi.error.product.noProgress", ALERT_NONE, "", "",
                          "ovi.error.product.noProgress.title", "", false,
                          {"product.openOVD", "product.quitLaunch"}, ERROR_PREFIX_NONE, "");
}

// An answer to a question puts five confirmation elements in front and uses the command
// "conflict"; otherwise action indexes kCommands unchecked, so the caller has to check it first,
// as productPerformAction does. The result is empty if the document can't be set up.
std::string ProductInstallManager::actionXml(int action, bool confirmation) {
  static constexpr const char* kCommands[] = {"install", "launch", "cancel"};
  XMLParser document;
  XMLNodeRef root = nullptr;
  if (!document.initWithXMLString("<data/>") || !document.getRootNode(root)) return "";
  const std::string sapCode = context_.configXml.getSapCode();
  const std::string version = context_.configXml.getVersion();
  if (confirmation) {
    std::lock_guard lock(confirmationMutex_);
    document.addChildToNode("confirmationSAPCode", sapCode, root);
    document.addChildToNode("confirmationType", "ConflictingProcess", root);
    document.addChildToNode("confirmationVersion", version, root);
    document.addChildToNode("confirmationValue", continueButtonID_, root);
    document.addChildToNode("confirmationID", confirmationID_, root);
  }
  document.addChildToNode("command", confirmation ? "conflict" : kCommands[action], root);
  document.addChildToNode("sapCode", sapCode, root);
  document.addChildToNode("version", version, root);
  std::string text;
  document.getXMLString(text);
  return text;
}

// An install request clears the error mark and starts the silence watch before anything is sent.
// If a question is pending, the request goes out as its answer.
void ProductInstallManager::productPerformAction(int action) {
  if (action != kInstall && action != kLaunch && action != kCancel) {
    Log(tarvo::kLogLevelError, "Inside productPerformAction, undefined request");
    return;
  }
  bool confirmation = false;
  if (action == kInstall) {
    errorShown_ = false;
    startAppsBLResponseThread();
    // exchange takes the pending flag in one step: of two quick install requests, the first sends
    // kConfirmAction and the second kPerformAction.
    confirmation = confirmationPending_.exchange(false);
  }
  sender_.sendSuiteMessage(
      confirmation ? suite_messages::kConfirmAction : suite_messages::kPerformAction,
      actionXml(action, confirmation));
}

// Copied under the lock, because a new question may rewrite the string meanwhile.
std::string ProductInstallManager::confirmationID() const {
  std::lock_guard lock(confirmationMutex_);
  return confirmationID_;
}

std::string ProductInstallManager::continueButtonID() const {
  std::lock_guard lock(confirmationMutex_);
  return continueButtonID_;
}
