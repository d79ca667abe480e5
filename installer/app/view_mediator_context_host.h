/*
 * Declares the host through which view mediators reach the workflow, settings and services without
 * depending on the application context themselves. The public methods override the host interface,
 * so mediators can be written against that interface and given another host. They fall into
 * groups: workflow state and errors, facts about the process, product configuration, desktop
 * openers and services. A single private helper gives the implementations their context.
 */
#ifndef INSTALLER_APP_VIEW_MEDIATOR_CONTEXT_HOST_H_
#define INSTALLER_APP_VIEW_MEDIATOR_CONTEXT_HOST_H_

#include <string>

#include "installer/workflow/neighbours/view_mediator_host.h"

// A forward declaration is enough because only a reference to the type appears here; the
// implementation file includes the full definition.
class ApplicationContext;

// The view mediators' host in the installer: the process's application context, found when first
// needed (the context makes its mediator while it initialises), its workflow manager,
// configuration and services, and the desktop's openers.
class ContextViewMediatorHost : public ViewMediatorHost {
 public:
  // The override keyword on these methods makes the compiler reject a signature that no longer
  // matches the interface, so a change there has to be repeated here.
  int32_t getCurrentState() const override;
  void setCurrentState(int32_t state) override;
  void setCurrentUIAction(int32_t action) override;
  int32_t getCurrentScreen() const override;
  void setCurrentScreen(int32_t screen) override;
  void setQuitByUser(bool quit) override;
  bool startWorkflow() override;
  void handleError(int32_t code, bool retryable) override;
  void syncProgress(int32_t progress, int32_t minutesLeftMin, int32_t minutesLeftMax) override;
  void handleNetworkError(const std::string& errorText) override;
  void showErrorAlert(const std::string& messageKey, int alertType, const std::string& codeText,
                      const std::string& errorParameter) override;
  bool isQuitConfirmationShown() const override;

  int64_t now() const override;
  std::string locale() const override;
  void setLocale(const std::string& locale) override;
  bool isRootProcess() const override;
  bool isTestWorkflow() const override;
  int32_t installMode() const override;
  bool isSurveyTestMode() const override;
  std::string bundlePath() const override;
  void setProxyCredentials(const std::string& username, const std::string& password,
                           bool remember) override;
  // The result tells whether a username is set; an empty password does not make it false.
  bool proxyCredentials(std::string& username, std::string& password) const override;
  const CommandLineParser& commandLineParser() const override;

  std::string productName() const override;
  std::string environment() const override;
  bool isOVDOnly() const override;
  bool isInAppInstaller() const override;
  std::string signInInterceptAddress() const override;
  void setIgnoreProductInstall() override;

  void launchOVDForWorkflow() override;
  void openURLInDefaultBrowser(const std::string& url, bool addProductParameters) override;
  void openFileURL(const std::string& url) override;
  void openActivityMonitor() override;

  IMessageGateway& messageGateway() override;
  ETSWrapper& etsWrapper() override;
  IngestWrapper& ingestWrapper() override;
  UserProfile& userProfile() override;
  // From here on the services are returned as pointers, which can be null, while the four above
  // are references and leave no way to report a missing service.
  WebSSOBrowser* webSSOBrowser() override;
  SurveyManager* surveyManager() override;
  OnboardingCarouselManager* onboardingCarouselManager() override;
  ProductsData* productsData() override;
  MessagingClientConfig* messagingClientConfig() override;

 private:
  // Static and returning a non-const reference, so the const getters and the setters can share it.
  static ApplicationContext& context();
};

#endif  // INSTALLER_APP_VIEW_MEDIATOR_CONTEXT_HOST_H_
