/*
 * Takes a run from the application catalogue, through the install helper, the desktop service and
 * the product install, to the desktop application's launch and the shutdown. The constructor fills
 * empty hooks and gives the WorkflowManager one handler per state; the handlers do not call one
 * another, but pass control on by setting the current state. What a later step needs from an
 * earlier one, such as the parsed catalogue or desktopAppLaunched, is kept in the WorkflowManager.
 * syncStateToPeer() comes after setCurrentState(), so that the peer learns the new state.
 */
#include "installer/workflow/workflow_steps_install.h"

#include <iostream>

#include "foundation/system/os_facts.h"
#include "foundation/threads/process_utils.h"
#include "installer/app/application_context.h"
#include "installer/install/cleanup_relaunch.h"
#include "installer/install/install_weightage.h"
#include "installer/install/launch_agent.h"
#include "installer/install/suite/desktop_suite.h"
#include "installer/ipc/helper_tool_communicator.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/neighbours/analytics.h"
#include "installer/workflow/neighbours/analytics_events.h"
#include "installer/workflow/neighbours/view_mediator.h"
#include "installer/workflow/workflow_manager.h"

namespace {

constexpr char kCategory[] = "WorkflowManager";
constexpr int32_t kErrorGeneric = 1;
constexpr int32_t kErrorTranslatedCatalogue = 25;
constexpr int32_t kErrorCatalogue = 48;
constexpr int kCatalogueProgress = 2;
constexpr auto kDockRemovalPause = std::chrono::milliseconds(500);
constexpr auto kProductLaunchPause = std::chrono::seconds(10);

template <typename... Args>
void Log(tarvo::LogLevel level, const char* format, Args... args) {
  LogToInstaller(InstallerLogHook, level, kCategory, format, args...);
}

// A failed query counts as not translated, so a catalogue without application nodes is then
// reported as 48 and not as 25.
bool RunsTranslated() {
  int32_t state = 0;
  return GetProcessTranslationState(state) && state == 2;
}

}  // namespace

WorkflowStepsInstall::WorkflowStepsInstall(ApplicationContext& context, WorkflowManager& workflow,
                                           DesktopSuite& suite,
                                           std::shared_ptr<WorkflowClock> clock,
                                           InstallStepHooks hooks)
    : context_(context),
      workflow_(workflow),
      suite_(suite),
      clock_(std::move(clock)),
      hooks_(std::move(hooks)) {
  if (!hooks_.launchInstallHelper) {
    hooks_.launchInstallHelper = [this](const std::string& pipeName) {
      // The workflow thread launches and handshakes while sendReinit() can come in on the message
      // library's thread; the mutex keeps them from using installHelper_ at the same time.
      std::lock_guard lock(helperMutex_);
      return installHelper_.launchInstallHelper(pipeName);
    };
  }
  if (!hooks_.handshakeInstallHelper) {
    hooks_.handshakeInstallHelper = [this](const std::string& pipeName) {
      std::lock_guard lock(helperMutex_);
      return installHelper_.handshake(pipeName);
    };
  }
  if (!hooks_.reBlessHelperTool) {
    hooks_.reBlessHelperTool = [] {
      return HelperToolCommunicator::sharedInstance().reBlessHelperToolUsingWUR();
    };
  }
  if (!hooks_.relaunchFromTempCopy) {
    hooks_.relaunchFromTempCopy = [this] { CleanupRelaunch(context_).relaunchFromTempCopy(); };
  }
  if (!hooks_.loadDesktopAppLaunchAgent) {
    hooks_.loadDesktopAppLaunchAgent = [] { LaunchAgentLoader().loadDesktopAppLaunchAgent(); };
  }
  if (!hooks_.openApplication) {
    hooks_.openApplication = [this](const std::string& path) {
      return ProcessUtils::LaunchAppWithOpenCommand(path, {}, context_.logger());
    };
  }
  if (!hooks_.writeResultLine) {
    hooks_.writeResultLine = [](const std::string& line) { std::cout << line << std::endl; };
  }

  using Step = void (WorkflowStepsInstall::*)();
  // Waiting states such as INSTALLING_PRODUCT and WAITING_TO_LAUNCH_OVD have no entry here.
  // FATAL_ERROR_STATE shares terminate(), so a fatal error goes through the same shutdown.
  const std::pair<int32_t, Step> table[] = {
      {DOWNLOAD_ZOV_APPLICATION_XML, &WorkflowStepsInstall::downloadApplicationXml},
      {POST_ZOV_INSTALL_ADMIN, &WorkflowStepsInstall::postZOVInstallAdmin},
      {POST_ZOV_INSTALL_PARENT, &WorkflowStepsInstall::postZOVInstallParent},
      {LAUNCH_ZDS, &WorkflowStepsInstall::launchZDS},
      {INSTALL_ASYNC_PRODUCT, &WorkflowStepsInstall::installAsyncProduct},
      {INSTALL_PRODUCT, &WorkflowStepsInstall::installProduct},
      {POST_PRODUCT_INSTALL, &WorkflowStepsInstall::postProductInstall},
      {LAUNCH_OVD, &WorkflowStepsInstall::launchOVD},
      {LAUNCH_ALREADY_INSTALLED_PRODUCT, &WorkflowStepsInstall::launchAlreadyInstalledProduct},
      {TERMINATE_WUR, &WorkflowStepsInstall::terminate},
      {FATAL_ERROR_STATE, &WorkflowStepsInstall::terminate},
  };
  for (const auto& [state, step] : table) {
    // Before C++20 a lambda cannot capture a structured binding by name, hence `step = step`. The
    // bare `this` means no handler may run once this object is destroyed.
    workflow_.setStateHandler(state, [this, step = step] { (this->*step)(); });
  }
}

WorkflowStepsInstall::~WorkflowStepsInstall() = default;

bool WorkflowStepsInstall::sendReinit(const std::string& pipeName) {
  std::lock_guard lock(helperMutex_);
  return installHelper_.sendReinit(pipeName);
}

bool WorkflowStepsInstall::installsThroughDesktopService() const {
  return suite_.asyncProductInstallManager().isAsyncInstallSupported() &&
         workflow_.isDesktopAppInstalled();
}

void WorkflowStepsInstall::downloadApplicationXml() {
  IViewMediator* view = context_.viewMediator();
  // The two ESD modes take their products from readProductsXml(), so this branch comes before the
  // downloader is asked for and works without one.
  if (context_.installMode == ApplicationContext::kInstallModeESD ||
      context_.installMode == ApplicationContext::kInstallModeOEMESD) {
    const int32_t products = suite_.asyncProductInstallManager().readProductsXml();
    // Each product takes 10 off 100: with 3 products the weightage is 100 - 10 * 3 = 70.
    if (view != nullptr) view->updateZOVInstallWeightage(100 - 10 * products);
    workflow_.setCurrentState(DOWNLOAD_AND_LOAD_DORN);
    workflow_.syncStateToPeer();
    return;
  }
  AssetDownloader* downloader = context_.assetDownloader();
  if (downloader == nullptr) {
    // Nothing else would report it, and the run would wait here for ever.
    Log(tarvo::kLogLevelError, "No asset downloader to fetch the application xml");
    workflow_.setErrorDetail("AssetDownloaderMissing");
    workflow_.handleError(kErrorGeneric, false);
    return;
  }
  std::string path;
  // A failed download changes neither state nor progress here, so running the same state again
  // repeats the download.
  if (!downloader->downloadApplicationsXml(path)) {
    Log(tarvo::kLogLevelError, "Failed in  downloading application xml at path %s", path.c_str());
    return;
  }
  workflow_.applicationXmlPath = path;
  Log(tarvo::kLogLevelInfo, "Successfully downloaded application xml at path %s", path.c_str());
  workflow_.setInstallProgress(kCatalogueProgress);
  const int result =
      downloader->parseApplicationsXml(workflow_.zovApplication, path, kCatalogueProgress);
  // The state moves on before an error is reported, so a retry goes on with the library.
  workflow_.setCurrentState(DOWNLOAD_AND_LOAD_DORN);
  // Version and asset size come from the parsed catalogue, so they are used only after a result of
  // 0. Result 2 means there were no application nodes; any other value counts as unreadable. Only
  // success syncs the peer here.
  if (result == 0) {
    context_.messageGateway().setSelfUpdateVersion(
        workflow_.zovApplication.desktopApplicationVersion);
    UpdateInstallWeightage(context_, workflow_.zovApplication.totalAssetSize);
    workflow_.syncStateToPeer();
  } else if (result == 2) {
    Log(tarvo::kLogLevelError, "Failed to get application nodes in applicationInfo xml");
    workflow_.handleError(RunsTranslated() ? kErrorTranslatedCatalogue : kErrorCatalogue, false);
  } else {
    Log(tarvo::kLogLevelError, "Failed in reading applicationInfo xml");
    workflow_.handleError(kErrorCatalogue, false);
  }
}

// Silent and MQT runs do not start the install helper, since postZOVInstallParent() ends them
// before the handshake. A failed launch is logged and does not hold up the run.
void WorkflowStepsInstall::postZOVInstallAdmin() {
  if (!context_.isSilent && !context_.isMQTMode &&
      !hooks_.launchInstallHelper(context_.getInstallHelperPipeName())) {
    Log(tarvo::kLogLevelError, "Failed to launch Install Helper");
  }
  // The peer must receive POST_ZOV_INSTALL_PARENT with progress 100, so both are set before the
  // sync and the child's TERMINATE_WUR after it; the other order would send the peer to its end as
  // well. A process that is not the child keeps the state and does the parent step itself.
  workflow_.setInstallProgress(100);
  workflow_.setCurrentState(POST_ZOV_INSTALL_PARENT);
  workflow_.syncStateToPeer();
  // The UI process goes on from here; the child only ends.
  if (context_.isChildProcess) workflow_.setCurrentState(TERMINATE_WUR);
}

void WorkflowStepsInstall::postZOVInstallParent() {
  // Renewing the helper tool is upkeep for later runs; this installation stands either way.
  if (!context_.isMQTMode && hooks_.reBlessHelperTool() != HelperToolCommunicator::kStatusSuccess) {
    Log(tarvo::kLogLevelWarn, "Failed to bless helper tool using WUR");
  }
  IngestWrapper& ingest = context_.ingestWrapper();
  ingest.sendEvent("", ingest.getInstallWorkflowName(), "success", "install", "", {});
  // An unattended run ends here, with no handshake, profile or launch. claimResultLine() decides
  // whether this step may write the line.
  if (context_.isSilent || context_.isMQTMode) {
    if (workflow_.claimResultLine()) hooks_.writeResultLine("Installation successful.");
    workflow_.setCurrentState(TERMINATE_WUR);
    return;
  }
  if (!hooks_.handshakeInstallHelper(context_.getInstallHelperPipeName())) {
    Log(tarvo::kLogLevelError, "Failed to handshake with second Install Helper");
  }
  workflow_.releaseInstallerLocks(true);
  workflow_.acquireZOVInstallationLock();
  UserProfile& profile = context_.userProfile();
  profile.setProxyCredentials();
  profile.storeDeviceTokenAndGetUserProfile();
  workflow_.setCurrentState(LAUNCH_ZDS);
}

void WorkflowStepsInstall::launchZDS() {
  const bool inApp = context_.configXml.isInAppInstaller();
  // An in-app installer goes on even without the desktop service, because installProduct() still
  // has work to do for it.
  if (!installsThroughDesktopService() && !inApp) {
    workflow_.setCurrentState(POST_PRODUCT_INSTALL);
    return;
  }
  ProductInstallManager& products = suite_.productInstallManager();
  // On this failure and the next, showProductNoProgressError() takes over and the handler sets no
  // state itself; moving to INSTALL_ASYNC_PRODUCT would go on without the service that step relies
  // on.
  if (!suite_.tolvekWrapperHelper().initialize()) {
    Log(tarvo::kLogLevelError, "Failed to initialize tolvekwrapper. Launching OVD.");
    products.showProductNoProgressError();
    return;
  }
  // Released before the launch, so that the new process does not start while this one still holds
  // the locks.
  workflow_.releaseInstallerLocks(false);
  if (!suite_.ovdManager().launchZDS()) {
    Log(tarvo::kLogLevelError, "Failed to launch ZDS. Launching OVD.");
    products.showProductNoProgressError();
    return;
  }
  Log(tarvo::kLogLevelInfo, "Launched ZDS to install Async products.");
  if (IViewMediator* view = context_.viewMediator()) view->updateZdsInitProgress();
  workflow_.setCurrentState(INSTALL_ASYNC_PRODUCT);
}

void WorkflowStepsInstall::installAsyncProduct() {
  // The state is set before the registration, so a change of state that registering brings about
  // is not overwritten. An in-app installer registers on both paths.
  workflow_.setCurrentState(installsThroughDesktopService() ? INSTALLING_ASYNC_PRODUCT
                                                            : INSTALL_PRODUCT);
  if (context_.configXml.isInAppInstaller()) suite_.productInstallManager().registerWithAppBL();
}

void WorkflowStepsInstall::installProduct() {
  if (!context_.configXml.isInAppInstaller()) {
    workflow_.setCurrentState(POST_PRODUCT_INSTALL);
    return;
  }
  workflow_.setCurrentState(INSTALLING_PRODUCT);
  suite_.productInstallManager().resetAppsBLTimer();
}

void WorkflowStepsInstall::postProductInstall() {
  IViewMediator* view = context_.viewMediator();
  if (view != nullptr) view->updateProductProgress(100);
  SurveyManager* survey = context_.surveyManager();
  // No survey manager counts as a finished survey, so such a run launches at once. With an open
  // survey the run stays in the waiting state until something outside this class moves it.
  if (survey == nullptr || survey->isSurveyComplete()) {
    workflow_.setCurrentState(LAUNCH_OVD);
    return;
  }
  Log(tarvo::kLogLevelInfo, "Survey not complete, show open app count");
  if (view != nullptr) view->showInstallCompleteWidget("");
  workflow_.setCurrentState(WAITING_TO_LAUNCH_OVD);
}

void WorkflowStepsInstall::launchOVD() {
  if (IViewMediator* view = context_.viewMediator()) view->showLaunchingScreen();
  workflow_.releaseInstallerLocks(false);
  if (!suite_.ovdManager().launchOVDForWorkflow()) Log(tarvo::kLogLevelWarn, "Failed to launch OVD");
  workflow_.setCurrentState(TERMINATE_WUR);
  workflow_.desktopAppLaunched = true;
}

void WorkflowStepsInstall::launchAlreadyInstalledProduct() {
  if (IViewMediator* view = context_.viewMediator()) view->showLaunchingScreen();
  workflow_.releaseInstallerLocks(false);
  hooks_.openApplication(workflow_.alreadyInstalledProductPath);
  context_.etsWrapper().sendServiceEvent(analytics_events::kAppStoreProductLaunch);
  context_.ingestWrapper().sendEvent(analytics_events::kAppStoreProductLaunch,
                                     analytics_events::kBootStrap, "click", "launch", "app-store",
                                     {});
  // The opened product gets ten seconds before the clean-up. The relaunch is called here because
  // this path does not set desktopAppLaunched, on which terminate() makes its own relaunch depend.
  clock_->sleepFor(kProductLaunchPause);
  hooks_.relaunchFromTempCopy();
  workflow_.setCurrentState(TERMINATE_WUR);
}

void WorkflowStepsInstall::terminate() {
  // This system has no Dock to leave; the pause that follows it stays.
  clock_->sleepFor(kDockRemovalPause);
  if (workflow_.desktopAppLaunched) {
    hooks_.loadDesktopAppLaunchAgent();
    hooks_.relaunchFromTempCopy();
  }
  // The child leaves the survey to the parent process, which goes on after the child has ended.
  if (!context_.isChildProcess) {
    if (SurveyManager* survey = context_.surveyManager()) survey->endSurvey();
  }
  // The flag is up before the window goes, and the locks are released before
  // terminateApplication(), the last call. Without a view the window calls are skipped but the
  // locks are still released.
  context_.isShuttingDown = true;
  IViewMediator* view = context_.viewMediator();
  if (view != nullptr) view->hideWindow();
  workflow_.releaseInstallerLocks(false);
  if (view != nullptr) view->terminateApplication();
}
