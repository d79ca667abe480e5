#ifndef INSTALLER_WORKFLOW_NEIGHBOURS_VIEW_MEDIATOR_HOST_H_
#define INSTALLER_WORKFLOW_NEIGHBOURS_VIEW_MEDIATOR_HOST_H_

#include <cstdint>
#include <string>

#include "installer/workflow/message_gateway_interface.h"
#include "installer/workflow/neighbours/analytics.h"
#include "installer/workflow/neighbours/online_services.h"
#include "installer/workflow/neighbours/user_profile.h"

class CommandLineParser;

// What the view mediators read and change in their process: the workflow's state block, the
// context's locale and proxy fields, the configuration, the programs a page may open, and the
// gateway, analytics, user profile and online-service clients the context owns. The
// composition root implements it over the application context; tests use a recording fake.
// Thread safety: any thread; page commands run on the main thread or the gateway's worker,
// senders on the workflow's and the services' threads.
class ViewMediatorHost {
 public:
  virtual ~ViewMediatorHost() = default;

  // The workflow's state block.
  virtual int32_t getCurrentState() const = 0;
  virtual void setCurrentState(int32_t state) = 0;
  // The pending user action, performed before the next workflow step.
  virtual void setCurrentUIAction(int32_t action) = 0;
  virtual int32_t getCurrentScreen() const = 0;
  // Records the screen and the time it was shown.
  virtual void setCurrentScreen(int32_t screen) = 0;
  // The user confirmed the quit; the install thread reads it.
  virtual void setQuitByUser(bool quit) = 0;
  // Starts the workflow thread; a start while it runs changes nothing.
  virtual bool startWorkflow() = 0;
  // Records and shows an installer error.
  virtual void handleError(int32_t code, bool retryable) = 0;
  // The overall install progress (percent) and minutes-left bounds go into the progress block,
  // which is sent to the peer process when it has changed.
  virtual void syncProgress(int32_t progress, int32_t minutesLeftMin,
                            int32_t minutesLeftMax) = 0;
  // The workflow's network-error handling (which may reload the sign-in page after a pause).
  virtual void handleNetworkError(const std::string& errorText) = 0;
  // The workflow's error alert with every argument not given here empty.
  virtual void showErrorAlert(const std::string& messageKey, int alertType,
                              const std::string& codeText, const std::string& errorParameter) = 0;
  virtual bool isQuitConfirmationShown() const = 0;

  // Seconds since 1970.
  virtual int64_t now() const = 0;

  // The context.
  virtual std::string locale() const = 0;
  // Only while the context initialises, before other threads read the locale.
  virtual void setLocale(const std::string& locale) = 0;
  virtual bool isRootProcess() const = 0;
  virtual bool isTestWorkflow() const = 0;
  // 0 for an ordinary layout, else that of an ESD or OEM ESD installer.
  virtual int32_t installMode() const = 0;
  virtual bool isSurveyTestMode() const = 0;
  // The bundle the program runs from.
  virtual std::string bundlePath() const = 0;
  virtual void setProxyCredentials(const std::string& username, const std::string& password,
                                   bool remember) = 0;
  // The context's proxy credentials; false when it holds no user name.
  virtual bool proxyCredentials(std::string& username, std::string& password) const = 0;
  virtual const CommandLineParser& commandLineParser() const = 0;

  // The configuration.
  virtual std::string productName() const = 0;
  // Upper-cased.
  virtual std::string environment() const = 0;
  virtual bool isOVDOnly() const = 0;
  virtual bool isInAppInstaller() const = 0;
  // Where sign-ins end ("scheme://host", the identity library's redirect address): the sign-in
  // views catch navigations there instead of sending them.
  virtual std::string signInInterceptAddress() const = 0;
  // From now on the installer installs the desktop application alone.
  virtual void setIgnoreProductInstall() = 0;

  // Programs a page opens. The mediator checks what it hands over.
  // The desktop application, with flags chosen from the workflow state.
  virtual void launchOVDForWorkflow() = 0;
  // An http or https address in the default browser, with the product parameters when asked.
  virtual void openURLInDefaultBrowser(const std::string& url, bool addProductParameters) = 0;
  // A file: address of a local file or folder in the application the desktop chooses.
  virtual void openFileURL(const std::string& url) = 0;
  virtual void openActivityMonitor() = 0;

  // Services the context owns; the pointers are null where the context has none.
  virtual IMessageGateway& messageGateway() = 0;
  virtual ETSWrapper& etsWrapper() = 0;
  virtual IngestWrapper& ingestWrapper() = 0;
  virtual UserProfile& userProfile() = 0;
  virtual WebSSOBrowser* webSSOBrowser() = 0;
  virtual SurveyManager* surveyManager() = 0;
  virtual OnboardingCarouselManager* onboardingCarouselManager() = 0;
  virtual ProductsData* productsData() = 0;
  // Made on the first call.
  virtual MessagingClientConfig* messagingClientConfig() = 0;
};

#endif  // INSTALLER_WORKFLOW_NEIGHBOURS_VIEW_MEDIATOR_HOST_H_
