#ifndef INSTALLER_APP_APPLICATION_CONTEXT_H_
#define INSTALLER_APP_APPLICATION_CONTEXT_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "installer/app/command_line_parser.h"
#include "installer/app/context_components.h"
#include "installer/config/config_xml.h"

class DesktopSuite;
class InstallerLogSetup;
class OtherInstallerHandler;
class WorkflowStepsInstall;
namespace tarvo {
class Logger;
}
class WorkflowManager;

// The installer's process-wide context: it owns the command line, the configuration, the log
// and every manager of the run, and holds the identity of the run (roles, ids, locale,
// platform, install mode, proxy credentials, disk-image paths). Everything reaches it through
// getInstance. The services it owns come from ContextComponents; the composition root sets them
// before the first getInstance.
//
// Thread safety: created and pre-initialised on the main thread before any other thread runs;
// the role flags, ids and configuration are written only then and read from any thread
// afterwards. The members other threads change later (the shutdown flag, the screen time, the
// proxy credentials, the version to install) are atomic or guarded by the context's lock.
class ApplicationContext {
 public:
  // Install modes.
  static constexpr int32_t kInstallModeNormal = 0;
  static constexpr int32_t kInstallModeESD = 1;
  static constexpr int32_t kInstallModeOEMESD = 5;

  // The context, created on the first call from the components set last.
  static ApplicationContext* getInstance();
  // Ends the run's context: sets the shutdown flag and destroys it. Safe without a context.
  static void destroyInstance();
  // The components the next getInstance builds the context from.
  static void setComponents(ContextComponents components);

  explicit ApplicationContext(ContextComponents components);
  ~ApplicationContext();
  ApplicationContext(const ApplicationContext&) = delete;
  ApplicationContext& operator=(const ApplicationContext&) = delete;

  // Command line, roles, configuration layers, ids and the desktop-application-only settings.
  // False when the bundle's configuration cannot be loaded, or silent mode is asked for by a
  // process that is not root.
  bool preInitialize(int argc, const char* const* argv);
  // The view mediator of the role, the product-install manager, the onboarding client of in-app
  // installers and, in the elevated child, the message gateway. False only when the child's
  // gateway cannot start.
  bool initialize(int argc, const char* const* argv);
  bool startWorkflow();

  // The temporary extraction folder, made on the first call (mode 0700); empty when it cannot
  // be made.
  std::string getTempLocation();
  bool isSurveyTestMode() const;
  MessagingClientConfig* getMessagingClientConfig();
  // The installed desktop application's version as the installed package-installation library
  // reports it; the library is loaded only after its signature check.
  static bool getInstalledApplicationVersion(std::string& version);
  // The disk image's embedded payload, decoded; records the image and its mount point.
  bool getEmbeddedData(std::string& data);
  bool getSelfDmgPath(std::string& imagePath, std::string& mountPoint);
  // Lays the installed suite's signed configuration file over the configuration.
  bool applySignedConfiguration();

  // The bundle the program runs from.
  const std::string& bundlePath() const { return bundlePath_; }
  // The logger of the installer log, for utility code that takes one.
  tarvo::Logger* logger() const;
  // The line the installer log ends with, written once the teardown has logged (main thread).
  void setLogClosingLine(std::string line);

  // Owned services. The four below are always there; the others may be null.
  ETSWrapper& etsWrapper() const { return *etsWrapper_; }
  IngestWrapper& ingestWrapper() const { return *ingestWrapper_; }
  UserProfile& userProfile() const { return *userProfile_; }
  IMessageGateway& messageGateway() const { return *messageGateway_; }
  WorkflowManager& workflowManager() const { return *workflowManager_; }
  SurveyManager* surveyManager() const { return surveyManager_.get(); }
  ProductsData* productsData() const { return productsData_.get(); }
  FeaturesData* featuresData() const { return featuresData_.get(); }
  IViewMediator* viewMediator() const { return viewMediator_.get(); }
  OnboardingCarouselManager* onboardingCarouselManager() const {
    return onboardingCarouselManager_.get();
  }
  // The components' product-install manager when they make one, else the desktop suite's.
  IProductInstallManager* productInstallManager() const;
  DesktopSuite& desktopSuite() const { return *desktopSuite_; }
  AssetDownloader* assetDownloader() const { return assetDownloader_.get(); }
  WebSSOBrowser* webSSOBrowser() const { return webSSOBrowser_.get(); }
  WorkflowIdStore* workflowIdStore() const { return workflowIdStore_.get(); }
  // This process started the install helper and shook hands with it.
  bool isInstallHelperConnected() const;
  // The channel to another running installer, made on the first call with the platform
  // settings' FIFO folder.
  OtherInstallerHandler& getOtherInstallerHandler();
  // The UI role's application loop; 1 when this build has none. The application destroys the
  // context when it ends, before this returns.
  int runUIApplication() const;

  // Members written by other threads after start-up.
  std::string getProxyUsername() const;
  std::string getProxyPassword() const;
  void setProxyCredentials(const std::string& username, const std::string& password);
  std::string getSelfUpdateVersion() const;
  void setSelfUpdateVersion(const std::string& version);
  // Set by pre-initialisation, then replaced by the elevated child's start-up data, which the
  // gateway worker applies.
  std::string getInstallHelperPipeName() const;
  void setInstallHelperPipeName(const std::string& name);
  std::string getSessionId() const;
  void setSessionId(const std::string& id);
  std::string getIsEDTWorkflow() const;
  void setIsEDTWorkflow(const std::string& value);

  std::atomic<bool> isShuttingDown{false};
  std::atomic<bool> rememberProxyCredentials{false};
  std::atomic<int64_t> screenShownTime{0};

  // Written once by pre-initialisation.
  std::string workflowId;
  std::string wurInstallerWorkflowID;
  bool isTestWorkflow = false;
  bool isCleanupChild = false;
  std::string dmgMountPoint;
  std::string dmgFilePath;
  int32_t installMode = kInstallModeNormal;
  bool isSilent = false;
  bool isMQTMode = false;
  bool isAdmin = false;
  bool isChildProcess = false;
  std::string locale;
  std::string platform;
  // The ESD layout's products folder, for the asynchronous product install; empty otherwise.
  std::string esdProductsFolder;

  CommandLineParser commandLineParser;
  ConfigXml configXml;

 private:
  void initLogging();
  void touchCapsFile();
  void readDesktopAppOnlySettings(const std::string& productCode, bool& esdLayout, bool& failed);

  ContextComponents components_;
  std::string bundlePath_;
  mutable std::mutex mutex_;
  std::string proxyUsername_;
  std::string proxyPassword_;
  std::string selfUpdateVersion_;
  std::string installHelperPipeName_;
  std::string sessionId_;
  std::string isEDTWorkflow_;
  std::string tempLocation_;
  bool tempLocationCreated_ = false;

  std::unique_ptr<InstallerLogSetup> log_;
  std::unique_ptr<ETSWrapper> etsWrapper_;
  std::unique_ptr<IngestWrapper> ingestWrapper_;
  std::unique_ptr<UserProfile> userProfile_;
  std::unique_ptr<IMessageGateway> messageGateway_;
  std::unique_ptr<WorkflowManager> workflowManager_;
  std::unique_ptr<SurveyManager> surveyManager_;
  std::unique_ptr<ProductsData> productsData_;
  std::unique_ptr<FeaturesData> featuresData_;
  std::unique_ptr<MessagingClientConfig> messagingClientConfig_;
  std::unique_ptr<IViewMediator> viewMediator_;
  std::unique_ptr<OnboardingCarouselManager> onboardingCarouselManager_;
  std::unique_ptr<IProductInstallManager> productInstallManager_;
  std::unique_ptr<DesktopSuite> desktopSuite_;
  // Owned by the workflow manager, which outlives the suite that calls it.
  WorkflowStepsInstall* installSteps_ = nullptr;
  std::unique_ptr<AssetDownloader> assetDownloader_;
  std::unique_ptr<WebSSOBrowser> webSSOBrowser_;
  std::unique_ptr<WorkflowIdStore> workflowIdStore_;
  std::unique_ptr<OtherInstallerHandler> otherInstallerHandler_;
};

#endif  // INSTALLER_APP_APPLICATION_CONTEXT_H_
