/*
 * Owns the installer's long-lived parts and fixes the order in which they are made, connected and
 * taken down. The constructor sets up logging, analytics, workflow and desktop suite; initialize()
 * later adds the parts that depend on the chosen role, and a few more are made at first use.
 * getInstance and destroyInstance manage the one shared instance under the singleton's mutex,
 * while values that several threads exchange are guarded by the context's own mutex_. Teardown
 * stops threads first, then analytics, then destroys the objects, with the log last.
 */
#include "installer/app/application_context.h"

#include <stdlib.h>

#include <utility>

#include "foundation/files/file_utils.h"
#include "foundation/system/os_facts.h"
#include "foundation/text/string_utils.h"
#include "installer/app/admin_check.h"
#include "installer/app/context_log.h"
#include "installer/config/embedded_payload.h"
#include "installer/config/signed_config_file.h"
#include "installer/install/other_installer_handler.h"
#include "installer/install/package_library_handoff.h"
#include "installer/install/suite/desktop_suite.h"
#include "installer/log/installer_log.h"
#include "installer/log/installer_log_setup.h"
#include "installer/workflow/workflow_manager.h"
#include "installer/workflow/workflow_steps_install.h"
#include "platform/settings/platform_settings.h"

namespace {

constexpr char kCategory[] = "ApplicationContext";

// `owned` decides the lifetime and `current` what callers are given. The two differ only during
// teardown, when `owned` is already empty.
struct Singleton {
  std::mutex mutex;
  std::unique_ptr<ApplicationContext> owned;
  // Stays set while the context is torn down, so code that runs in its teardown still finds it.
  ApplicationContext* current = nullptr;
  // Copied into a context when it is created; a later change affects only the next one.
  ContextComponents components;
};

// A function-local static is initialised on first use, and only once even when threads race for
// it.
Singleton& TheSingleton() {
  static Singleton singleton;
  return singleton;
}

// An unset maker gives null, so an optional part is simply absent. The makers of the two analytics
// wrappers and the message gateway must be set and deliver an object: the destructor calls these
// three without a check.
template <typename T>
std::unique_ptr<T> Make(const ContextComponents::Maker<T>& maker) {
  return maker ? maker() : nullptr;
}

}  // namespace

ApplicationContext* ApplicationContext::getInstance() {
  Singleton& singleton = TheSingleton();
  std::lock_guard lock(singleton.mutex);
  if (singleton.current == nullptr) {
    // The constructor runs with the mutex held and `current` still null. Nothing in it may call
    // getInstance, since std::mutex cannot be locked twice by one thread.
    singleton.owned = std::make_unique<ApplicationContext>(singleton.components);
    singleton.current = singleton.owned.get();
  }
  return singleton.current;
}

// Takes the context out under the lock but destroys it without the lock, so that teardown code,
// and threads the teardown waits for, can still call getInstance. A second call finds `owned`
// empty and returns at once, even while the first is still at work.
void ApplicationContext::destroyInstance() {
  Singleton& singleton = TheSingleton();
  std::unique_ptr<ApplicationContext> context;
  {
    std::lock_guard lock(singleton.mutex);
    context = std::move(singleton.owned);
  }
  if (!context) return;
  context->isShuttingDown = true;
  context.reset();
  std::lock_guard lock(singleton.mutex);
  singleton.current = nullptr;
}

void ApplicationContext::setComponents(ContextComponents components) {
  Singleton& singleton = TheSingleton();
  std::lock_guard lock(singleton.mutex);
  singleton.components = std::move(components);
}

ApplicationContext::ApplicationContext(ContextComponents components)
    : components_(std::move(components)) {
  bundlePath_ = components_.bundlePath;
  // A path from the components wins; the program's own bundle is only the fallback.
  if (bundlePath_.empty()) FileUtils::GetOwnBundlePath(bundlePath_);
  // Has to be known before initLogging, which sets up the log according to it.
  isAdmin = IsRunningAsAdmin();
  initLogging();
  int32_t translation = 0;
  platform = GetProcessTranslationState(translation) && translation == 2 ? "macarm64" : "mac";

  // The analytics wrappers come first: pre-initialisation and every run mode send events.
  etsWrapper_ = Make(components_.etsWrapper);
  ingestWrapper_ = Make(components_.ingestWrapper);
  userProfile_ = Make(components_.userProfile);
  messageGateway_ = Make(components_.messageGateway);
  // Made before the step objects, as each of them is given a reference to it.
  workflowManager_ = std::make_unique<WorkflowManager>(*this, components_.clock);
  workflowManager_->adoptSteps(
      std::make_unique<PackageLibraryHandoff>(*this, *workflowManager_, components_.clock));
  DesktopSuite::Hooks suiteHooks = components_.desktopSuite;
  // The suite is made before the install steps, which need it in their constructor, so the hook
  // reads installSteps_ only when called and answers false while it is null. It replaces a hook of
  // this name that came with the components.
  suiteHooks.ovd.reinitInstallHelper = [this](const std::string& pipeName) {
    return installSteps_ != nullptr && installSteps_->sendReinit(pipeName);
  };
  desktopSuite_ = std::make_unique<DesktopSuite>(*this, std::move(suiteHooks));
  auto installSteps = std::make_unique<WorkflowStepsInstall>(*this, *workflowManager_,
                                                             *desktopSuite_, components_.clock);
  // A plain pointer, kept because ownership moves to the workflow manager on the next line. It is
  // valid only as long as that manager lives.
  installSteps_ = installSteps.get();
  workflowManager_->adoptSteps(std::move(installSteps));
  surveyManager_ = Make(components_.surveyManager);
  productsData_ = Make(components_.productsData);
  featuresData_ = Make(components_.featuresData);
  assetDownloader_ = Make(components_.assetDownloader);
  webSSOBrowser_ = Make(components_.webSSOBrowser);
  workflowIdStore_ = Make(components_.workflowIdStore);
}

ApplicationContext::~ApplicationContext() {
  // Set here as well, for a context that is destroyed without going through destroyInstance.
  isShuttingDown = true;
  // The workflow thread may still be inside a handler that uses the objects below (the UI
  // role ends while it runs), so it ends first.
  workflowManager_->waitForWorkflowThread();
  // No message of the desktop suite arrives and none of its watchdogs runs from here on.
  desktopSuite_->shutdown();
  // So does the gateway's worker, which hands the peer's packets to the view, the workflow and
  // the product install.
  messageGateway_->waitForTermination();
  // The other-installer channel's threads report into the workflow, the view and analytics.
  otherInstallerHandler_.reset();

  // Analytics end first: what the objects below still report during their teardown is
  // dropped, and no sender is started again.
  etsWrapper_->shutdown();
  ingestWrapper_->shutdown();
  productsData_.reset();
  messagingClientConfig_.reset();
  // The content clients' completions call the view, and the survey's calls the onboarding
  // client: they end before either.
  surveyManager_.reset();
  onboardingCarouselManager_.reset();
  viewMediator_.reset();
  productInstallManager_.reset();
  // The install steps were given this suite and go only with the workflow manager below, so their
  // destructors must not use it.
  desktopSuite_.reset();
  featuresData_.reset();
  assetDownloader_.reset();
  webSSOBrowser_.reset();
  workflowIdStore_.reset();
  // Takes the adopted steps with it; installSteps_ must not be used from here on.
  workflowManager_.reset();
  messageGateway_.reset();
  userProfile_.reset();
  // Shut down first but destroyed late: what the objects above still report needs a live wrapper
  // to be dropped by.
  etsWrapper_.reset();
  ingestWrapper_.reset();

  // Comes after the objects that may still have used the folder, and deletes only one that
  // getTempLocation made.
  if (tempLocationCreated_ && !tempLocation_.empty() &&
      !FileUtils::DeleteDirectoryAtPath(tempLocation_, true, nullptr, false, true)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Failed to delete directory in temp.");
  }
  // Ends last, so that the failed deletion above can still be logged.
  log_.reset();
}

bool ApplicationContext::isInstallHelperConnected() const {
  return installSteps_ != nullptr && installSteps_->isInstallHelperConnected();
}

tarvo::Logger* ApplicationContext::logger() const { return log_ ? log_->logger() : nullptr; }

// Without a log the line is dropped.
void ApplicationContext::setLogClosingLine(std::string line) {
  if (log_) log_->setClosingLine(std::move(line));
}

void ApplicationContext::initLogging() {
  // Made before the settings are read, so that the note about them can be written.
  log_ = std::make_unique<InstallerLogSetup>(isAdmin);
  // A settings file that was there but not used leaves the defaults in force: the log says
  // which file and why. (As root such a run stops before it makes the context.)
  platform::GetPlatformSettings();
  // Read after the call above, whose result is dropped: that call is there to have the settings
  // loaded before the note is asked for.
  const std::string settingsNote = platform::GetPlatformSettingsNote();
  if (!settingsNote.empty()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "The platform settings file was not used, the defaults are in force: %s",
                   settingsNote.c_str());
  }
}

// Expects the role flags, the locale and the config to be set already, since they decide what is
// made. Only a child whose gateway cannot start gives false; a missing view mediator does not fail
// it.
bool ApplicationContext::initialize(int argc, const char* const* argv) {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelDebug, kCategory,
                 "Initializing the application");
  if (isChildProcess || isSilent) {
    viewMediator_ = Make(components_.viewMediatorSilent);
  } else if (components_.viewMediatorUI) {
    viewMediator_ = components_.viewMediatorUI(argc, argv);
    if (viewMediator_) viewMediator_->loadTranslations(locale);
  }
  // May stay null; productInstallManager() then answers with the desktop suite's own manager.
  productInstallManager_ = Make(components_.productInstallManager);
  if (configXml.isInAppInstaller()) {
    onboardingCarouselManager_ = Make(components_.onboardingCarouselManager);
  }
  // Only a child starts the gateway. It comes after the view and the install manager, because the
  // gateway's worker hands them the peer's packets.
  if (isChildProcess && !messageGateway_->InitMessageGateway(commandLineParser)) {
    LogContextTagged(tarvo::kLogLevelError, "InitError", "Failed to initialize message gateway.");
    return false;
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Application initialized successfully.");
  return true;
}

bool ApplicationContext::startWorkflow() {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelDebug, kCategory, "Starting workflow");
  const bool started = workflowManager_->StartWorkflow();
  if (started) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "Workflow started");
  } else {
    LogContextTagged(tarvo::kLogLevelError, "StartWFError", "Failed to start workflow.");
  }
  return started;
}

// Makes the folder at the first call and returns the same path from then on; the lock keeps two
// threads from making one each. A failure returns an empty text and stores nothing, so the next
// call tries again.
std::string ApplicationContext::getTempLocation() {
  std::lock_guard lock(mutex_);
  if (!tempLocation_.empty()) return tempLocation_;
  std::string guid;
  std::string tmp;
  StringUtils::utilCreateGUID(guid);
  FileUtils::GetFolderPath(FOLDER_TMP, tmp);
  // mkdtemp makes the folder new and 0700, so nobody else can have prepared it.
  std::string pattern = tmp + "/" + guid + "-XXXXXX";
  // mkdtemp writes into the buffer it is given: the six X at the end become the unique part, and
  // `pattern` then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) {
    LogContextTagged(tarvo::kLogLevelError, "InitError", "Failed to created directory in temp.");
    return "";
  }
  tempLocation_ = pattern;
  // Permits the destructor to delete the folder.
  tempLocationCreated_ = true;
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelDebug, kCategory,
                 "Temp Location for extraction is %s", tempLocation_.c_str());
  return tempLocation_;
}

// The mode is on while a file named "survey.test" lies in the user's folder. It is looked up at
// each call, and a folder that cannot be found counts as off.
bool ApplicationContext::isSurveyTestMode() const {
  std::string folder;
  return FileUtils::GetFolderPath(FOLDER_USER_ZELVO, folder) &&
         FileUtils::AppendPathComponent(folder, "survey.test") && FileUtils::PathExists(folder);
}

MessagingClientConfig* ApplicationContext::getMessagingClientConfig() {
  std::lock_guard lock(mutex_);
  // Made at first use. Without a maker the result stays null, so callers have to check it. The
  // context keeps ownership.
  if (!messagingClientConfig_) messagingClientConfig_ = Make(components_.messagingClientConfig);
  return messagingClientConfig_.get();
}

OtherInstallerHandler& ApplicationContext::getOtherInstallerHandler() {
  std::lock_guard lock(mutex_);
  if (!otherInstallerHandler_) {
    otherInstallerHandler_ = std::make_unique<OtherInstallerHandler>(
        *this, platform::GetPlatformSettings().otherInstallerPipeFolder);
  }
  return *otherInstallerHandler_;
}

int ApplicationContext::runUIApplication() const {
  // A copy: the application tears this context down when it ends.
  const std::function<int()> run = components_.runUIApplication;
  // Without a UI to run, the result is the exit code of a failure.
  return run ? run() : 1;
}

bool ApplicationContext::getSelfDmgPath(std::string& imagePath, std::string& mountPoint) {
  std::string sourcePath;
  // Only a child takes the source path from its command line; in other roles it stays empty and
  // the lookup has to manage without it.
  if (isChildProcess) commandLineParser.getArgumentValue("sourcePath", sourcePath);
  return EmbeddedPayload().getSelfDmgPath(sourcePath, imagePath, mountPoint);
}

bool ApplicationContext::getEmbeddedData(std::string& data) {
  std::string sourcePath;
  if (isChildProcess) commandLineParser.getArgumentValue("sourcePath", sourcePath);
  return EmbeddedPayload().getEmbeddedData(sourcePath, dmgFilePath, dmgMountPoint, data);
}

bool ApplicationContext::applySignedConfiguration() {
  return SignedConfigFile(BuiltInConfigFileKey()).applySignedConfiguration(configXml);
}

// Not null while the context is in use: the suite is made in the constructor and destroyed only in
// the destructor.
IProductInstallManager* ApplicationContext::productInstallManager() const {
  if (productInstallManager_) return productInstallManager_.get();
  return &desktopSuite_->productInstallManager();
}

// This and the getters below return a copy made under the lock. A reference would be read after
// the lock is gone, while another thread may be setting the value.
std::string ApplicationContext::getInstallHelperPipeName() const {
  std::lock_guard lock(mutex_);
  return installHelperPipeName_;
}

void ApplicationContext::setInstallHelperPipeName(const std::string& name) {
  std::lock_guard lock(mutex_);
  installHelperPipeName_ = name;
}

std::string ApplicationContext::getSessionId() const {
  std::lock_guard lock(mutex_);
  return sessionId_;
}

void ApplicationContext::setSessionId(const std::string& id) {
  std::lock_guard lock(mutex_);
  sessionId_ = id;
}

std::string ApplicationContext::getIsEDTWorkflow() const {
  std::lock_guard lock(mutex_);
  return isEDTWorkflow_;
}

// Kept as the text it is given; it is not turned into a truth value here.
void ApplicationContext::setIsEDTWorkflow(const std::string& value) {
  std::lock_guard lock(mutex_);
  isEDTWorkflow_ = value;
}

std::string ApplicationContext::getProxyUsername() const {
  std::lock_guard lock(mutex_);
  return proxyUsername_;
}

std::string ApplicationContext::getProxyPassword() const {
  std::lock_guard lock(mutex_);
  return proxyPassword_;
}

// Replaces name and password together and stores them as given, without a check.
void ApplicationContext::setProxyCredentials(const std::string& username,
                                             const std::string& password) {
  std::lock_guard lock(mutex_);
  proxyUsername_ = username;
  proxyPassword_ = password;
}

std::string ApplicationContext::getSelfUpdateVersion() const {
  std::lock_guard lock(mutex_);
  return selfUpdateVersion_;
}

// The last value set wins; versions are not compared here.
void ApplicationContext::setSelfUpdateVersion(const std::string& version) {
  std::lock_guard lock(mutex_);
  selfUpdateVersion_ = version;
}
