/*
 * Builds the command lines of two programs, starts them and reacts to what they report. The
 * service launch hands the install helper a fresh pipe name, writes the product XML, starts the
 * process and then a watchdog thread that moves a silent asynchronous install on to
 * INSTALL_PRODUCT. The application launch builds on what that left behind: the launched flag, the
 * pipe name and the record that product XML was handed over. A hidden launch can block until an
 * apps-loaded message or a timeout, and then starts the application again visibly.
 */
#include "installer/install/suite/ovd_manager.h"

#include "foundation/files/file_utils.h"
#include "foundation/text/string_utils.h"
#include "foundation/threads/process_utils.h"
#include "installer/app/application_context.h"
#include "installer/config/product_info_xml.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/workflow_manager.h"

namespace {

constexpr char kCategory[] = "OVDManager";

std::string ProgramPath(FolderId base, const char* folder, const char* program) {
  std::string path;
  FileUtils::GetFolderPath(base, path);
  FileUtils::AppendPathComponent(path, folder);
  FileUtils::AppendPathComponent(path, program);
  return path;
}

}  // namespace

// The timers take the clock from hooks_, because the parameter has been moved from by then. Their
// callbacks refer to context, so it must outlive the manager.
OVDManager::OVDManager(ApplicationContext& context, Hooks hooks)
    : context_(context),
      hooks_(std::move(hooks)),
      zdsTimer_(hooks_.clock, [&context] { return context.isShuttingDown.load(); }),
      appsLoaded_(hooks_.clock, [&context] { return context.isShuttingDown.load(); }) {}

OVDManager::~OVDManager() { shutdown(); }

// The timers are interrupted before the join; otherwise Stop could sit through the rest of a
// silence window of up to two minutes.
void OVDManager::shutdown() {
  zdsTimer_.interrupt();
  appsLoaded_.interrupt();
  std::lock_guard lock(watchdogMutex_);
  if (watchdogThread_.GetThreadHandle()) watchdogThread_.Stop(nullptr, false);
}

std::string OVDManager::zdsPath() {
  return ProgramPath(FOLDER_ZELVO_DESKTOP_COMMON, "ZDS",
                     "Zelvo Desktop Service.app/Contents/MacOS/Zelvo Desktop Service");
}

std::string OVDManager::ovdPath() {
  return ProgramPath(FOLDER_ORVANE_UTILITY, "ZOV", "Orvane.app/Contents/MacOS/Orvane");
}

std::string OVDManager::helperBridgeName() const {
  std::lock_guard lock(mutex_);
  return helperBridgeName_;
}

bool OVDManager::shuttingDown() const { return context_.isShuttingDown; }

// Ids set in the context win; an empty one is looked up in the id store. With workflowId "W1" and
// no installer id, the store is asked just for number 2. Without a store, an empty id still yields
// its option.
std::vector<std::string> OVDManager::getCommonArguments() {
  std::string workflowId = context_.workflowId;
  std::string installerWorkflowId = context_.wurInstallerWorkflowID;
  if (WorkflowIdStore* ids = context_.workflowIdStore()) {
    if (workflowId.empty()) workflowId = ids->getWorkflowID(1);
    if (installerWorkflowId.empty()) installerWorkflowId = ids->getWorkflowID(2);
  }
  return {"--mode=OVDI", "--wurWorkflowID=" + workflowId,
          "--wurInstallerWorkflowID=" + installerWorkflowId};
}

bool OVDManager::launch(const std::string& path, const std::vector<std::string>& arguments,
                        bool bringToFront, int& errorCode, int& returnCode) {
  if (hooks_.launch) return hooks_.launch(path, arguments, bringToFront, errorCode, returnCode);
  return ProcessUtils::LaunchProcess(path, arguments, errorCode, false, returnCode, bringToFront,
                                     nullptr);
}

bool OVDManager::launchZDS() {
  if (zdsLaunched_) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "Zelvo Desktop Service is already launched");
    return true;
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Launching Zelvo Desktop Service");
  std::vector<std::string> arguments = getCommonArguments();
  std::string guid;
  StringUtils::utilCreateGUID(guid);
  if (!hooks_.reinitInstallHelper || !hooks_.reinitInstallHelper(guid)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "launchZDS: Failed to reinit second Install Helper");
    return false;
  }
  {
    // Guards the string against a concurrent helperBridgeName(). The name stays stored even if the
    // launch below fails, and launchOVD then reuses it.
    std::lock_guard lock(mutex_);
    helperBridgeName_ = guid;
  }
  arguments.push_back("--helperBridgeName=" + guid);
  getProductXMLArguments(arguments, context_.configXml.isInAppInstaller());

  const std::string path = zdsPath();
  int errorCode = 0;
  int returnCode = 0;
  if (!launch(path, arguments, true, errorCode, returnCode)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Launched Zelvo Desktop Service from path %s with errorcode %d and returncode %d",
                   path.c_str(), errorCode, returnCode);
    // getProductXMLArguments may have set this already; clearing it makes the next attempt report
    // productInfoHandedOver as false again.
    productXmlArgumentsAdded_ = false;
    return false;
  }
  zdsLaunched_ = true;
  std::lock_guard lock(watchdogMutex_);
  // One watchdog at a time: an earlier one has ended and is joined before the next starts.
  if (watchdogThread_.GetThreadHandle()) watchdogThread_.Stop(nullptr, false);
  // Armed before the thread starts, so a resetZDSTimer call that comes before its first wait
  // already finds the timer armed.
  zdsTimer_.arm();
  if (!watchdogThread_.Start(&OVDManager::zdsWatchdogThreadProc, this, nullptr)) {
    zdsTimer_.disarm();
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "failed to create a new thread.");
    return false;
  }
  return true;
}

// On false the arguments are unchanged, because the three options are appended after the file has
// been written.
bool OVDManager::getProductXMLArguments(std::vector<std::string>& arguments,
                                        bool includeProduct) {
  // In the run's own folder (0700): at a fixed name in the shared temporary folder anybody
  // could have put a file or a link there first.
  std::string path = context_.getTempLocation();
  if (path.empty()) return false;
  FileUtils::AppendPathComponent(path, "productInfo.xml");
  ProductInfoFacts facts;
  if (ProductsData* products = context_.productsData()) {
    facts.translationModeEnabled = products->isTranslationModeEnabled();
  }
  if (FeaturesData* features = context_.featuresData()) {
    facts.referenceProducts = features->referenceProducts();
  }
  const int32_t state = context_.workflowManager().getCurrentState();
  facts.launchZdsState = state == LAUNCH_ZDS;
  facts.launchOvdState = state == LAUNCH_OVD;
  // Read before this call sets it: the first successful call passes false, and a later one, such
  // as launchOVD after launchZDS, passes true.
  facts.productInfoHandedOver = productXmlArgumentsAdded_;
  if (!context_.configXml.writeProductInfoXml(path, true, includeProduct, facts)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Inside getProductXMLArguments, arguments not added into ProductXML .");
    return false;
  }
  arguments.push_back("--appletID=AppsPanel_BL");
  arguments.push_back("--appletVersion=1.0");
  arguments.push_back("--inputXmlPath=" + path);
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Inside getProductXMLArguments, arguments added successfully.");
  productXmlArgumentsAdded_ = true;
  return true;
}

// hidden just adds the option that hides the window. hiddenWait also starts the program without
// bringing it to the front, blocks for up to 20 seconds and then starts it a second time visibly.
// bridge matters only while the desktop service has not been launched from here.
bool OVDManager::launchOVD(bool hiddenWait, bool bridge, bool hidden, bool productArgs) {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "Launching Zelvo Orvane");
  std::vector<std::string> arguments = getCommonArguments();
  if (hiddenWait || hidden) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "Launching Zelvo Orvane in hidden mode");
    arguments.push_back("--showwindow=false");
  } else if (IViewMediator* view = context_.viewMediator();
             view != nullptr && hooks_.windowDimensionsArgument) {
    const std::string dimensions = hooks_.windowDimensionsArgument(*view);
    if (!dimensions.empty()) arguments.push_back(dimensions);
  }
  if (productArgs) getProductXMLArguments(arguments, true);
  if (zdsLaunched_) {
    arguments.push_back("--zdsPrelaunched=true");
  } else {
    arguments.push_back("--zdsPrelaunched=false");
    if (bridge) {
      // A name left by a launchZDS that failed after its handover is reused without a second one;
      // with none stored, a new GUID is handed over.
      std::string name = helperBridgeName();
      if (name.empty()) {
        StringUtils::utilCreateGUID(name);
        if (!hooks_.reinitInstallHelper || !hooks_.reinitInstallHelper(name)) {
          LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                         "Failed to reinit second Install Helper");
        }
      }
      arguments.push_back("--helperBridgeName=" + name);
    }
  }
  int errorCode = 0;
  int returnCode = 0;
  if (!hiddenWait) {
    launch(ovdPath(), arguments, true, errorCode, returnCode);
    return true;
  }
  // Armed before the start, so an application quick to report is not taken for one that was
  // started by someone else.
  WatchdogTimer::Wake wake;
  {
    // The inner scope ends the armed period before the relaunch below, so an apps-loaded message
    // from the visible start takes the workflow path in handleAppsUILoaded.
    const WatchdogTimer::Armed armed(appsLoaded_);
    launch(ovdPath(), arguments, false, errorCode, returnCode);
    wake = appsLoaded_.wait(std::chrono::milliseconds(kAppsLoadedWaitMs));
  }
  if (wake == WatchdogTimer::Wake::kInterrupted) return true;  // the program is ending
  if (wake == WatchdogTimer::Wake::kTimedOut) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "Timeout while waiting for Apps loaded message.");
  }
  // Reached after a signal and after a timeout alike. With hiddenWait false, the nested call
  // cannot wait or recurse again.
  return launchOVD(false, false, false, false);
}

// Outside LAUNCH_OVD the application starts visibly. In LAUNCH_OVD it starts hidden, and the wait
// with its visible relaunch is added just when the run is not in-app and the desktop service was
// launched.
bool OVDManager::launchOVDForWorkflow() {
  bool hidden = false;
  bool hiddenWait = false;
  if (context_.workflowManager().getCurrentState() == LAUNCH_OVD) {
    if (context_.configXml.isInAppInstaller()) {
      hidden = true;
    } else {
      hidden = true;
      hiddenWait = zdsLaunched_;
    }
  }
  return launchOVD(hiddenWait, true, hidden, true);
}

// An armed timer means launchOVD is waiting, so the message wakes it and the workflow state stays.
// Otherwise the installer is sent to TERMINATE_WUR, except in PRODUCT_INSTALL_ERROR, which is left
// alone.
void OVDManager::handleAppsUILoaded() {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Apps loaded message recieved.");
  if (appsLoaded_.isArmed()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "Launch Orvane in visible mode");
    appsLoaded_.signalIfArmed();
    return;
  }
  WorkflowManager& workflow = context_.workflowManager();
  if (workflow.getCurrentState() == PRODUCT_INSTALL_ERROR) return;
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                 "Apps laoded msg received, Terminating OVD Installer");
  workflow.desktopAppLaunched = true;
  workflow.setCurrentState(TERMINATE_WUR);
  workflow.syncStateToPeer();
}

void OVDManager::resetZDSTimer() {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "resetting ZDS timer.");
  zdsTimer_.signalIfArmed();
}

void OVDManager::zdsWatchdogThreadProc(void* self) {
  static_cast<OVDManager*>(self)->runZdsWatchdog();
}

// Each wait covers one silence window of 120000 ms, and resetZDSTimer cuts it short so that a full
// new one begins. A timeout in LAUNCH_ZDS just starts another window; in INSTALLING_ASYNC_PRODUCT
// it sets INSTALL_PRODUCT, after which the next pass returns.
void OVDManager::runZdsWatchdog() {
  const WatchdogTimer::DisarmOnExit disarm(zdsTimer_);
  WorkflowManager& workflow = context_.workflowManager();
  for (;;) {
    const int32_t state = workflow.getCurrentState();
    if (shuttingDown() || (state != INSTALLING_ASYNC_PRODUCT && state != LAUNCH_ZDS)) return;
    const WatchdogTimer::Wake wake = zdsTimer_.wait(std::chrono::milliseconds(kZdsSilenceMs));
    if (wake == WatchdogTimer::Wake::kInterrupted) return;
    // The state is read anew, since the value from the top of the loop may be two minutes old.
    if (wake == WatchdogTimer::Wake::kTimedOut &&
        workflow.getCurrentState() == INSTALLING_ASYNC_PRODUCT) {
      workflow.setCurrentState(INSTALL_PRODUCT);
    }
  }
}
