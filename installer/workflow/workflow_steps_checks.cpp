/*
 * Carries the installer from taking its lock to the main screen, one handler per workflow state. A
 * handler does its check and then sets the next state, raises an error or alert, or leaves the
 * state alone so that it waits or runs again. The usual path is locks, system requirements, proxy,
 * network, platform, product requirements, welcome, sign-in, privacy notice and main screen, after
 * which the admin-only work begins. The handlers share their results through the context and the
 * workflow manager: showWelcomeScreen, for instance, sets the signedIn flag that
 * startSigninWorkflow reads, so it has to run first.
 */
#include "installer/workflow/workflow_steps_checks.h"

#include "foundation/files/file_utils.h"
#include "foundation/system/desktop_helpers.h"
#include "foundation/system/os_facts.h"
#include "foundation/text/string_utils.h"
#include "installer/app/application_context.h"
#include "installer/install/installer_locks.h"
#include "installer/install/other_installer_handler.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/neighbours/analytics.h"
#include "installer/workflow/neighbours/analytics_events.h"
#include "installer/workflow/neighbours/online_services.h"
#include "installer/workflow/neighbours/user_profile.h"
#include "installer/workflow/neighbours/view_mediator.h"
#include "installer/workflow/pii_notice_prefs.h"
#include "installer/workflow/workflow_manager.h"

namespace {

constexpr char kCategory[] = "WorkflowManager";
using analytics_events::kBootStrap;
using analytics_events::kElevationSSOPII;
constexpr int32_t kErrorPeerInactive = 1;
constexpr int32_t kErrorOSTooOld = 21;
constexpr int32_t kErrorCaseSensitiveVolume = 22;
constexpr int kProductErrorPlatformIneligible = 405;
// Pause in showMainScreen between two looks at a child process that is still connecting.
constexpr auto kPeerConnectPause = std::chrono::milliseconds(500);

template <typename... Args>
void Log(tarvo::LogLevel level, const char* format, Args... args) {
  LogToInstaller(InstallerLogHook, level, kCategory, format, args...);
}

}  // namespace

// Holds references to the context and the workflow manager, so both must outlive this object,
// which lives as long as a registered handler refers to it.
WorkflowStepsChecks::WorkflowStepsChecks(ApplicationContext& context, WorkflowManager& workflow,
                                         std::shared_ptr<WorkflowClock> clock,
                                         std::chrono::milliseconds scriptTimeLimit)
    : context_(context),
      workflow_(workflow),
      clock_(std::move(clock)),
      compatibilityCheck_(context, scriptTimeLimit) {}

// Binds each state to its method. The handlers share ownership of the steps object, so it stays
// alive for as long as one of them is kept. The SHOWING states have no entry, because there the
// workflow waits for the user.
void WorkflowStepsChecks::registerHandlers(const std::shared_ptr<WorkflowStepsChecks>& steps) {
  using Step = void (WorkflowStepsChecks::*)();
  const std::pair<int32_t, Step> table[] = {
      {ACQUIRE_LOCKS, &WorkflowStepsChecks::acquireLocks},
      {CHECK_GENERAL_SYSTEM_REQUIREMENTS, &WorkflowStepsChecks::checkGeneralSystemRequirements},
      {CHECK_FOR_PROXY, &WorkflowStepsChecks::checkForProxy},
      {CHECK_FOR_NETWORK, &WorkflowStepsChecks::checkForNetwork},
      {CHECK_FOR_PLATFORM_COMPATIBILITY, &WorkflowStepsChecks::checkPlatformCompatibility},
      {CHECK_PRODUCT_SYSTEM_REQUIREMENTS, &WorkflowStepsChecks::checkProductSystemRequirements},
      {SHOW_WELCOME_SCREEN, &WorkflowStepsChecks::showWelcomeScreen},
      {START_SIGNIN_WORKFLOW, &WorkflowStepsChecks::startSigninWorkflow},
      {SIGNIN_COMPLETE, &WorkflowStepsChecks::signinComplete},
      {SHOW_GDPR_SCREEN, &WorkflowStepsChecks::showGDPRScreen},
      {GDPR_SCREEN_SHOWN, &WorkflowStepsChecks::gdprScreenShown},
      {SHOW_MAIN_SCREEN, &WorkflowStepsChecks::showMainScreen},
  };
  for (const auto& [state, step] : table) {
    // The member pointer is copied into the handler, since the table is local and gone by the time
    // the handler runs.
    steps->workflow_.setStateHandler(state, [steps, step = step] { ((*steps).*step)(); });
  }
}

// The handlers hold the only references to the new steps object; nothing else has to keep it.
void RegisterCheckSteps(ApplicationContext& context, WorkflowManager& workflow,
                        std::shared_ptr<WorkflowClock> clock) {
  WorkflowStepsChecks::registerHandlers(
      std::make_shared<WorkflowStepsChecks>(context, workflow, std::move(clock)));
}

// Joins the fixed text and the gateway's last failure, for example
// "OtherProcessInactivePipeOpenFailed". The detail is set first so that it is in place when the
// error is handled.
void WorkflowStepsChecks::reportPeerInactive() {
  workflow_.setErrorDetail("OtherProcessInactive" +
                           context_.messageGateway().getLastFailureText());
  workflow_.handleError(kErrorPeerInactive, false);
}

// Success moves on and starts the other-installer handler as the lock holder. If another installer
// has the lock, the handler is started in its second-installer mode and the step is held. For any
// other failed status this method sets neither a state nor an action of its own.
void WorkflowStepsChecks::acquireLocks() {
  workflow_.setCurrentScreen(SPINNER_BEFORE_WELCOME_SCREEN);
  if (workflow_.acquireInstallerLocks()) {
    workflow_.setCurrentState(CHECK_GENERAL_SYSTEM_REQUIREMENTS);
    context_.getOtherInstallerHandler().start(OtherInstallerHandler::kModeLockHolder);
    return;
  }
  if (workflow_.lockStatus == InstallerLocks::kBootstrapperLockBusy) {
    // The channel to the running installer decides how this one goes on.
    context_.getOtherInstallerHandler().start(OtherInstallerHandler::kModeSecondInstaller);
    // Holds the step; without a waiting action the engine would run this handler again on its next
    // pass and start the other-installer handler once more.
    workflow_.setCurrentUIAction(UI_ACTION_WAITING_FOR_USER);
  }
}

// Case sensitivity is checked before the OS version, so a machine that fails both reports the
// volume, error 22, and not the old system, error 21.
void WorkflowStepsChecks::checkGeneralSystemRequirements() {
  OSVersion current;
  GetCurrentOSVersion(current);
  // An ESD install needs 10.12 unless it runs in MQT mode; all other installs need 10.7.
  const bool esd = context_.installMode == ApplicationContext::kInstallModeESD && !context_.isMQTMode;
  const OSVersion minimum = esd ? OSVersion{10, 12, 0} : OSVersion{10, 7, 0};

  bool rootCaseSensitive = false;
  bool userCaseSensitive = false;
  std::string userFolder;
  const bool rootKnown = FileUtils::IsVolumeCaseSensitive("/", rootCaseSensitive);
  const bool userKnown = FileUtils::GetFolderPath(FOLDER_USER_Tarvo, userFolder) &&
                         FileUtils::IsVolumeCaseSensitive(userFolder, userCaseSensitive);
  // A volume whose case sensitivity cannot be read does not stop the install.
  if (rootKnown && userKnown && (rootCaseSensitive || userCaseSensitive)) {
    Log(tarvo::kLogLevelError, rootCaseSensitive ? "Drive is Case sensitive. Cannot Install."
                                                 : "User folder is Case sensitive. Cannot Install.");
    workflow_.handleError(kErrorCaseSensitiveVolume, false);
    return;
  }
  // A result of 1 means that the minimum is newer than the running system: with 10.11 an ESD
  // install stops here, while a non-ESD one goes on.
  if (CompareOSVersion(minimum, current) == 1) {
    Log(tarvo::kLogLevelWarn, "Current OS is not supported.");
    workflow_.handleError(kErrorOSTooOld, false);
    return;
  }
  workflow_.setCurrentState(CHECK_FOR_PROXY);
}

// When the profile has proxy credentials, they are read from the context and handed to the
// profile, the view and both analytics senders before the network check, so that later requests
// can use them. Without credentials the step just moves on.
void WorkflowStepsChecks::checkForProxy() {
  UserProfile& profile = context_.userProfile();
  // Only waits for the sign-in library to be ready; the answer changes nothing here.
  profile.isKORInitialized();
  if (profile.getProxyCredentials()) {
    const std::string username = context_.getProxyUsername();
    const std::string password = context_.getProxyPassword();
    profile.setProxyCredentials();
    if (IViewMediator* view = context_.viewMediator()) {
      view->setProxyCredentials(username, password);
    }
    context_.etsWrapper().setProxyCredentials(username, password);
    context_.ingestWrapper().setProxyCredentials(username, password);
  }
  // A silent install has no user to ask, so it skips the network, platform and product checks, the
  // welcome screen and the sign-in.
  workflow_.setCurrentState(context_.isSilent ? DOWNLOAD_AND_LOAD_DORN : CHECK_FOR_NETWORK);
}

void WorkflowStepsChecks::checkForNetwork() {
  IViewMediator* view = context_.viewMediator();
  if (view != nullptr) view->showStatusScreen(0);
  switch (context_.userProfile().getNetworkState(false)) {
    case UserProfile::kProxyAuthenticationRequired:
      // The waiting action is set before the alert appears, so an answer given there cannot be
      // overwritten by it.
      workflow_.setCurrentUIAction(UI_ACTION_WAITING_FOR_USER);
      if (view != nullptr) view->showProxyAlert();
      break;
    case UserProfile::kMachineOffline:
      // Leaves the state unchanged here. A later retry does not repeat this check: the engine
      // moves on to CHECK_FOR_PLATFORM_COMPATIBILITY.
      workflow_.handleNetworkError("");
      break;
    // Every other network state counts as good enough to go on.
    default:
      workflow_.setCurrentState(CHECK_FOR_PLATFORM_COMPATIBILITY);
      break;
  }
}

// Picks the next state from the product data: a desktop-only configuration goes straight to the
// welcome screen, a product without versions for this machine goes there after a product error,
// and otherwise the product's own requirements come next.
void WorkflowStepsChecks::checkPlatformCompatibility() {
  const ConfigXml& config = context_.configXml;
  if (config.isOVDOnly()) {
    workflow_.setCurrentState(SHOW_WELCOME_SCREEN);
    return;
  }
  ProductsData* products = context_.productsData();
  if (products != nullptr) products->fetchProductsData(config.getSapCode(), 1);
  // Missing product data is treated like a product without versions, so a failed lookup also ends
  // in the offer below.
  if (products == nullptr || !products->hasProductVersions()) {
    // Offers to install the desktop application alone instead.
    if (IProductInstallManager* install = context_.productInstallManager()) {
      install->showProductError(kProductErrorPlatformIneligible, "");
    }
    workflow_.setCurrentState(SHOW_WELCOME_SCREEN);
    return;
  }
  // In translation mode the user has to agree first, so the state stays as it is. A retry action
  // then takes the engine to CHECK_PRODUCT_SYSTEM_REQUIREMENTS without coming back here.
  if (products->isTranslationModeEnabled()) {
    workflow_.showConfirmationAlert("ovi.error.install.translated.version",
                                    "ovi.error.install.translated.version.title", "703",
                                    ERROR_PREFIX_SYSTEM);
    return;
  }
  workflow_.setCurrentState(CHECK_PRODUCT_SYSTEM_REQUIREMENTS);
}

// Reports one result to both analytics services under the same event name, each with its own set
// of properties.
void WorkflowStepsChecks::sendCompatibilityEvents(const std::string& event,
                                                  const std::string& value,
                                                  const AnalyticsParams& etsProperties,
                                                  const AnalyticsParams& ingestProperties) {
  context_.etsWrapper().sendServiceEventWithParams(event, etsProperties);
  context_.ingestWrapper().sendEvent(event, kBootStrap, "detect", "system", value,
                                     ingestProperties);
}

// Picks the most specific explanation there is: the messages of a known reason, then the minimum
// OS, and the generic alert when neither is known. A reason code of -1 stands for no known reason.
void WorkflowStepsChecks::showIncompatibleAlert(const CompatibilityReason& reason,
                                                const std::string& minimumOS) {
  if (reason.code != -1) {
    workflow_.showCompatibilityErrorAlert("", reason.messages);
    return;
  }
  if (minimumOS.empty()) {
    const std::string key = "ovi.error.init.compatibility.product.generic";
    workflow_.setErrorDetail("not-compatible-generic");
    workflow_.showErrorAlert(key, ALERT_SYSTEM_REQUIREMENTS, "21", "", key + ".title", "", false,
                             {"product.generic"}, ERROR_PREFIX_INSTALLER, "");
    return;
  }
  IViewMediator* view = context_.viewMediator();
  // The localized text contains the two placeholders filled in below. Without a view the text is
  // empty, the replacements do nothing, and the alert gets an empty detail.
  std::string details = view != nullptr ? view->getLocalizedString("ovi.error.product.update.details")
                                        : "";
  ReplaceAllOccurrences(details, "{minOS}", minimumOS);
  ReplaceAllOccurrences(details, "{appName}", context_.configXml.getProductName());
  workflow_.showCompatibilityErrorAlert("21", {details});
}

// Applies only to in-app installers; the others go straight to the welcome screen. A copy of the
// product that is already installed comes before the compatibility result, because then that copy
// is launched and nothing needs to fit.
void WorkflowStepsChecks::checkProductSystemRequirements() {
  if (!context_.configXml.isInAppInstaller()) {
    workflow_.setCurrentState(SHOW_WELCOME_SCREEN);
    return;
  }
  compatibilityCheck_.fetchHardwareSummary(true);
  // The check has already shown its alert when it returns true; this only makes the launch the
  // next state.
  if (checkAppStoreInstalledProduct()) {
    workflow_.setCurrentState(LAUNCH_ALREADY_INSTALLED_PRODUCT);
    return;
  }
  // Filled in by the compatibility check. The analytics properties are sent for every outcome,
  // while the reason and the minimum OS are used only when nothing fits.
  CompatibilityReason reason;
  std::string minimumOS;
  AnalyticsParams etsProperties;
  AnalyticsParams ingestProperties;
  switch (compatibilityCheck_.checkSystemCompatibility(reason, minimumOS, etsProperties,
                                                       ingestProperties)) {
    case CompatibilityCheck::kLatestVersionFits:
      sendCompatibilityEvents(analytics_events::kCompatibilityCheckPass,
                              "current-version-compatible", etsProperties, ingestProperties);
      workflow_.setCurrentState(SHOW_WELCOME_SCREEN);
      break;
    // The state does not change while the alert is open. A retry action makes the engine go on to
    // SHOW_WELCOME_SCREEN, so the check is not repeated.
    case CompatibilityCheck::kOlderVersionFits: {
      sendCompatibilityEvents(analytics_events::kCompatibilityCheckOldVersion,
                              "older-version-compatible", etsProperties, ingestProperties);
      workflow_.setErrorDetail("older-version-compatible");
      const std::string key = "ovi.error.init.compatibility.product.olderVersionAvailable";
      workflow_.showErrorAlert(key, ALERT_CONTINUE, "", "", key + ".title", "", false, {},
                               ERROR_PREFIX_NONE, "");
      break;
    }
    // Any other result counts as not compatible and sets no next state, so the install does not go
    // past this point by itself.
    default:
      sendCompatibilityEvents(analytics_events::kCompatibilityCheckFail, "not-compatible",
                              etsProperties, ingestProperties);
      showIncompatibleAlert(reason, minimumOS);
      break;
  }
}

// Looks for an installed copy by its bundle identifier and counts it only if its executable exists
// as a file. Without product data or an identifier it returns false and sends no event; a search
// that finds nothing reports "no".
bool WorkflowStepsChecks::checkAppStoreInstalledProduct() {
  ProductsData* products = context_.productsData();
  std::string bundleId;
  if (products == nullptr || !products->getLanguageSetBundleId(bundleId)) return false;
  std::string applicationPath;
  std::string executablePath;
  // Starts as true so that a flag nobody filled in is not taken for a file.
  bool isFolder = true;
  // Each lookup needs the path found by the one before it, so the chain stops at the first
  // failure.
  const bool found = GetApplicationPathForBundleId(bundleId, applicationPath) &&
                     FileUtils::GetBundleExecutablePath(applicationPath, executablePath) &&
                     FileUtils::PathExistsWithFolderFlag(executablePath, isFolder) && !isFolder;
  IngestWrapper& ingest = context_.ingestWrapper();
  if (!found) {
    ingest.sendEvent(analytics_events::kAppStoreInstalledProduct, kBootStrap, "detect",
                     "app-store-build", "no", {});
    return false;
  }
  // Kept in the workflow manager because the launch happens in a later state, when this local path
  // is gone.
  workflow_.alreadyInstalledProductPath = executablePath;
  Log(tarvo::kLogLevelInfo, "Found product launch path : %s", executablePath.c_str());
  context_.etsWrapper().sendServiceEvent(analytics_events::kAppStoreInstalledProduct);
  ingest.sendEvent(analytics_events::kAppStoreInstalledProduct, kBootStrap, "detect",
                   "app-store-build", "yes", {});
  workflow_.showErrorAlert("ovi.error.init.productAlreadyInstalled", ALERT_CONTINUE, "", "",
                           "ovi.error.init.productAlreadyInstalled.title", "", true, {},
                           ERROR_PREFIX_NONE, "");
  return true;
}

// Reports how the user stands with signing in and decides whether the welcome screen is needed. A
// process without admin rights shows it in every case, an admin process only to offer web sign-on.
// An admin process with nothing to offer sets up the message gateway and goes on to the sign-in
// state.
void WorkflowStepsChecks::showWelcomeScreen() {
  const bool isRoot = context_.isAdmin;
  // A user identifier in the configuration is the sign that the user came from a signed-in web
  // page.
  const bool cameSignedInFromWeb = !context_.configXml.getUserGuid().empty();
  bool offerWebSSO = cameSignedInFromWeb;
  UserProfile& profile = context_.userProfile();
  ETSWrapper& ets = context_.etsWrapper();
  IngestWrapper& ingest = context_.ingestWrapper();

  // Set before the profile is fetched, so that the fetch already has the proxy credentials.
  profile.setProxyCredentials();
  // Kept in the workflow manager, because startSigninWorkflow uses it to pass over the sign-in
  // screen.
  workflow_.signedIn = profile.fetchUserProfile();
  if (workflow_.signedIn) {
    ets.sendServiceEvent(analytics_events::kAlreadySignedIn);
    ingest.sendEvent(analytics_events::kAlreadySignedIn, kElevationSSOPII, "check",
                     "signed-on-device", "yes", {});
    offerWebSSO = false;
  } else {
    ingest.sendEvent("", kElevationSSOPII, "check", "signed-on-device", "no", {});
    if (cameSignedInFromWeb) {
      ingest.sendEvent("", kElevationSSOPII, "check", "signed-on-web", "yes", {});
      // Reported as the error text if there is no browser object at all; otherwise
      // isBrowserInstalled may replace it.
      std::string reason = "browser-not-supported";
      WebSSOBrowser* browser = context_.webSSOBrowser();
      if (browser == nullptr || !browser->isBrowserInstalled(reason)) {
        ets.sendServiceEvent(analytics_events::kWebSSOSkipped);
        ingest.sendEvent(analytics_events::kWebSSOSkipped, kElevationSSOPII, "check",
                         "sso-experience", "skipped",
                         {{"event.error_type", "nev"}, {"event.error_desc", reason}});
        offerWebSSO = false;
      } else {
        ingest.sendEvent(analytics_events::kWebSSOWelcome, kElevationSSOPII, "check",
                         "sso-experience", "yes", {});
      }
    } else {
      ingest.sendEvent("", kElevationSSOPII, "check", "signed-on-web", "no", {});
      ets.sendServiceEvent(analytics_events::kWelcomeSkipped);
      ingest.sendEvent(analytics_events::kWelcomeSkipped, kElevationSSOPII, "check",
                       "sso-experience", "no", {});
    }
  }

  if (!isRoot || offerWebSSO) {
    ets.sendServiceEvent(analytics_events::kWelcome);
    ingest.sendEvent(analytics_events::kWelcome, kElevationSSOPII, "render", "welcome-page", "",
                     {});
    if (IViewMediator* view = context_.viewMediator()) {
      view->showWelcomeScreen(!isRoot, offerWebSSO);
    }
    workflow_.setCurrentState(SHOWING_WELCOME_SCREEN);
    return;
  }
  // A root process without web sign-on has nothing to ask on the welcome screen.
  if (context_.messageGateway().InitMessageGateway(context_.commandLineParser)) {
    workflow_.setCurrentState(START_SIGNIN_WORKFLOW);
    return;
  }
  Log(tarvo::kLogLevelError, "Some error occured in initializing MessageGateway.");
  reportPeerInactive();
}

// Can run more than once, since the engine comes back to this state when the user declines to quit
// during sign-in.
void WorkflowStepsChecks::startSigninWorkflow() {
  if (!workflow_.signedIn) {
    if (IViewMediator* view = context_.viewMediator()) {
      view->showStatusScreen(0);
      view->showSignInView();
    }
    workflow_.setCurrentState(SHOWING_SIGNIN_SCREEN);
    return;
  }
  // The user is already signed in, so no sign-in view was used, and the event says so with the
  // view type "none".
  workflow_.setCurrentState(SHOW_GDPR_SCREEN);
  context_.ingestWrapper().sendEvent("", analytics_events::kInternal, "status", "user-login",
                                     context_.configXml.getUserGuid(), {{"ui.view_type", "none"}});
}

// Runs after the user has signed in, and fetches the device token and the profile. A status of -1
// leads back to the sign-in screen; any other status counts as signed in.
void WorkflowStepsChecks::signinComplete() {
  const UserProfile::DeviceTokenResult result =
      context_.userProfile().storeDeviceTokenAndGetUserProfile();
  if (result.status == -1) {
    workflow_.handleNetworkError(result.error);
    // Set after the error is handled, so the workflow ends up on the sign-in screen whatever the
    // handler did to the state. A retry there shows the sign-in view again.
    workflow_.setCurrentState(SHOWING_SIGNIN_SCREEN);
    return;
  }
  IViewMediator* view = context_.viewMediator();
  // Web sign-on takes precedence in the events below: a social sign-in is reported only when it
  // was not used. Without a view the sign-in is reported as a plain one on the device.
  const bool webSSO = view != nullptr && view->showSSOInfo();
  const bool social = view != nullptr && view->socialSignIn();
  IngestWrapper& ingest = context_.ingestWrapper();
  context_.etsWrapper().sendServiceEvent(analytics_events::kLogin);
  ingest.sendEvent("", analytics_events::kInternal, "status", "user-login",
                   context_.configXml.getUserGuid(),
                   {{"ui.view_type", webSSO ? "browser" : "device"}});
  ingest.sendEvent(analytics_events::kLogin, kElevationSSOPII, "success", "signin",
                   webSSO ? "sso" : (social ? "social-lumo" : "lumo"), {});
  workflow_.setCurrentState(SHOW_GDPR_SCREEN);
}

// Three ways on: a notice accepted earlier leads to the main screen with a consent event, a type 1
// account is shown the notice, and any other account skips it. Only the second way stops for the
// user; GDPR_SCREEN_SHOWN continues it.
void WorkflowStepsChecks::showGDPRScreen() {
  IViewMediator* view = context_.viewMediator();
  if (view != nullptr) {
    view->updateUserProfile();
    view->initMessagingClient();
  }
  IngestWrapper& ingest = context_.ingestWrapper();
  UserProfile& profile = context_.userProfile();
  if (isPIINoticeShown()) {
    ingest.sendEvent("", kElevationSSOPII, "check", "pii-accepted-on-device", "yes", {});
    context_.etsWrapper().sendPIIConsentEvent(
        {{"locale", context_.locale}, {"zelvoID", profile.email()}}, 1);
    workflow_.setCurrentState(SHOW_MAIN_SCREEN);
  } else if (profile.isType1Account()) {
    ingest.sendEvent("", kElevationSSOPII, "check", "pii-accepted-on-device", "no", {});
    if (view != nullptr) view->showGDPRScreen();
    workflow_.setCurrentState(SHOWING_GDPR_SCREEN);
    workflow_.setCurrentScreen(GDPR_SCREEN);
  } else {
    ingest.sendEvent("", kElevationSSOPII, "check", "pii-accepted-on-device", "skipped", {});
    workflow_.setCurrentState(SHOW_MAIN_SCREEN);
  }
}

void WorkflowStepsChecks::gdprScreenShown() {
  // Saved before the state moves on, so that a later run can find the notice accepted and not show
  // it again.
  savePIINoticePrefs(context_);
  IViewMediator* view = context_.viewMediator();
  // The event carries the button's label in the user's language, or an empty label without a view.
  const std::string label =
      view != nullptr ? view->getLocalizedString("ovi.welcome.gdpr.continue") : "";
  context_.ingestWrapper().sendEvent("", kElevationSSOPII, "click", "continue", label, {});
  workflow_.setCurrentState(SHOW_MAIN_SCREEN);
}

// Opens the main and progress screens, then decides which process goes on. An admin process
// continues by itself, a parent with a connected child hands over to it, one whose child is still
// connecting waits, and one without a child reports an error.
void WorkflowStepsChecks::showMainScreen() {
  IViewMediator* view = context_.viewMediator();
  context_.etsWrapper().sendCarouselLoadEvent(1);
  if (view != nullptr) view->showMainScreen();
  if (SurveyManager* survey = context_.surveyManager()) survey->startSurvey();
  if (view != nullptr) view->showProgressScreen();
  if (context_.configXml.isInAppInstaller()) {
    if (OnboardingCarouselManager* onboarding = context_.onboardingCarouselManager()) {
      onboarding->fetchOnboardingContent();
    }
  }

  IMessageGateway& gateway = context_.messageGateway();
  // Read once, so that all the decisions below rest on the same value even if the child connects
  // in the meantime.
  const int connection = gateway.getConnectionState();
  if (connection == IMessageGateway::kConnecting && !context_.isAdmin) {
    Log(tarvo::kLogLevelInfo, "In parent process and waiting for other Process");
    // Returning with the state unchanged makes the engine run this handler again from the top,
    // screen calls included.
    clock_->sleepFor(kPeerConnectPause);
    return;
  }
  if (connection != IMessageGateway::kNotConnected || context_.isAdmin) {
    if (FeaturesData* features = context_.featuresData()) features->fetchFeaturesData();
    // The new state is set before the sync so that the block carries it, and the block goes out
    // last so that the child has the setup and proxy data before it learns which state to run.
    // DOWNLOAD_ZOV_APPLICATION_XML is admin-only, so a parent without admin rights then leaves it
    // to the child.
    workflow_.setCurrentState(DOWNLOAD_ZOV_APPLICATION_XML);
    gateway.sendInitData();
    gateway.sendProxyData();
    workflow_.syncStateToPeer();
    return;
  }
  Log(tarvo::kLogLevelError, "Error Case: In parent process and otherProcessNotActive");
  reportPeerInactive();
}
