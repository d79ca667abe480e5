/*
 * Answers the view mediators' calls by passing them on to the application context and the objects
 * it gives access to. State, screen and error calls go to the workflow manager, product questions
 * to the configuration, and service getters to the context's accessors. The context is looked up
 * again on each call that needs it, so nothing is cached here. A few methods do more than forward:
 * progress is packed into a block first, proxy credentials are gathered in steps, and the sign-in
 * address comes from the platform settings.
 */
#include "installer/app/view_mediator_context_host.h"

#include "foundation/http/url_utils.h"
#include "foundation/system/desktop_helpers.h"
#include "installer/app/application_context.h"
#include "installer/install/suite/desktop_suite.h"
#include "installer/install/suite/ovd_manager.h"
#include "installer/workflow/workflow_clock.h"
#include "installer/workflow/workflow_manager.h"
#include "platform/desktop/url_opener.h"
#include "platform/settings/platform_settings.h"

// The pointer is dereferenced untested, so the context instance must exist before a method that
// uses it is called.
ApplicationContext& ContextViewMediatorHost::context() {
  return *ApplicationContext::getInstance();
}

int32_t ContextViewMediatorHost::getCurrentState() const {
  return context().workflowManager().getCurrentState();
}

void ContextViewMediatorHost::setCurrentState(int32_t state) {
  context().workflowManager().setCurrentState(state);
}

void ContextViewMediatorHost::setCurrentUIAction(int32_t action) {
  context().workflowManager().setCurrentUIAction(action);
}

int32_t ContextViewMediatorHost::getCurrentScreen() const {
  return context().workflowManager().getCurrentScreen();
}

void ContextViewMediatorHost::setCurrentScreen(int32_t screen) {
  context().workflowManager().setCurrentScreen(screen);
}

void ContextViewMediatorHost::setQuitByUser(bool quit) {
  context().workflowManager().setQuitByUser(quit);
}

// Goes to the context rather than straight to the workflow manager, unlike the state calls around
// it.
bool ContextViewMediatorHost::startWorkflow() { return context().startWorkflow(); }

void ContextViewMediatorHost::handleError(int32_t code, bool retryable) {
  context().workflowManager().handleError(code, retryable);
}

void ContextViewMediatorHost::syncProgress(int32_t progress, int32_t minutesLeftMin,
                                           int32_t minutesLeftMax) {
  WorkflowManager& workflow = context().workflowManager();
  ProgressBlock block;
  block.progress = progress;
  block.minutesLeftMin = minutesLeftMin;
  block.minutesLeftMax = minutesLeftMax;
  // The sync call takes no arguments, so the block has to be stored first for these figures to be
  // the ones passed to the peer.
  workflow.setProgressBlock(block);
  workflow.syncProgressToPeer();
}

void ContextViewMediatorHost::handleNetworkError(const std::string& errorText) {
  context().workflowManager().handleNetworkError(errorText);
}

void ContextViewMediatorHost::showErrorAlert(const std::string& messageKey, int alertType,
                                             const std::string& codeText,
                                             const std::string& errorParameter) {
  // The last six arguments are fixed, so an alert raised through this host can vary only in its
  // key, type, code text and error parameter.
  context().workflowManager().showErrorAlert(messageKey, alertType, codeText, errorParameter, "",
                                             "", false, {}, 0, "");
}

bool ContextViewMediatorHost::isQuitConfirmationShown() const {
  return context().workflowManager().isQuitConfirmationShown();
}

// Reads the system workflow clock directly and does not need the context.
int64_t ContextViewMediatorHost::now() const { return SystemWorkflowClock()->now(); }

std::string ContextViewMediatorHost::locale() const { return context().locale; }

// Writes the context's own field, so the next locale() call returns the new value; strings already
// returned are copies and keep the old one.
void ContextViewMediatorHost::setLocale(const std::string& locale) { context().locale = locale; }

// Reports the flag held by the context; the operating system is not asked here.
bool ContextViewMediatorHost::isRootProcess() const { return context().isAdmin; }

bool ContextViewMediatorHost::isTestWorkflow() const { return context().isTestWorkflow; }

int32_t ContextViewMediatorHost::installMode() const { return context().installMode; }

bool ContextViewMediatorHost::isSurveyTestMode() const { return context().isSurveyTestMode(); }

std::string ContextViewMediatorHost::bundlePath() const { return context().bundlePath(); }

std::string ContextViewMediatorHost::productName() const {
  return context().configXml.getProductName();
}

std::string ContextViewMediatorHost::environment() const {
  return context().configXml.getEnvironment();
}

bool ContextViewMediatorHost::isOVDOnly() const { return context().configXml.isOVDOnly(); }

void ContextViewMediatorHost::setProxyCredentials(const std::string& username,
                                                  const std::string& password, bool remember) {
  ApplicationContext& ctx = context();
  ctx.setProxyCredentials(username, password);
  // The remember choice is a separate field of the context, and proxyCredentials() does not report
  // it.
  ctx.rememberProxyCredentials = remember;
}

bool ContextViewMediatorHost::proxyCredentials(std::string& username,
                                               std::string& password) const {
  // Both outputs are overwritten even when the result is false, so a caller's earlier values are
  // lost.
  username = context().getProxyUsername();
  password = context().getProxyPassword();
  // The username alone decides: "ann" with an empty password gives true, an empty username with a
  // password gives false.
  return !username.empty();
}

std::string ContextViewMediatorHost::signInInterceptAddress() const {
  // The identity library's redirect address: the sign-ins it starts end there.
  const auto& services = platform::GetPlatformSettings().services;
  const auto found = services.find("identity.redirectBaseUrl");
  // The fallback applies only when the setting is absent; one that is present but empty is used as
  // it is. The loop then drops all trailing slashes, so "host/cb//" becomes "host/cb". A value
  // made only of slashes ends up empty, which also ends the loop.
  std::string address =
      found != services.end() ? found->second : "https://installer.zelvo.invalid";
  while (address.ends_with('/')) address.pop_back();
  return address;
}

// Hands out the context's own parser, not a copy, so the reference is good only as long as the
// context lives.
const CommandLineParser& ContextViewMediatorHost::commandLineParser() const {
  return context().commandLineParser;
}

bool ContextViewMediatorHost::isInAppInstaller() const {
  return context().configXml.isInAppInstaller();
}

void ContextViewMediatorHost::setIgnoreProductInstall() {
  // Changes the context's configuration in place, so the effect is not limited to the mediator
  // that asked for it.
  context().configXml.setIgnoreProductInstall();
}

void ContextViewMediatorHost::launchOVDForWorkflow() {
  context().desktopSuite().ovdManager().launchOVDForWorkflow();
}

void ContextViewMediatorHost::openURLInDefaultBrowser(const std::string& url,
                                                      bool addProductParameters) {
  OpenURLInDefaultBrowser(url, addProductParameters);
}

void ContextViewMediatorHost::openFileURL(const std::string& url) { platform::OpenFileUrl(url); }

// The leading "::" picks the free function. Without it the name would resolve to this method,
// which would call itself without end.
void ContextViewMediatorHost::openActivityMonitor() { ::openActivityMonitor(); }

IMessageGateway& ContextViewMediatorHost::messageGateway() { return context().messageGateway(); }

ETSWrapper& ContextViewMediatorHost::etsWrapper() { return context().etsWrapper(); }

IngestWrapper& ContextViewMediatorHost::ingestWrapper() { return context().ingestWrapper(); }

UserProfile& ContextViewMediatorHost::userProfile() { return context().userProfile(); }

// The pointer is passed on untested, so a null from the context reaches the caller as null.
WebSSOBrowser* ContextViewMediatorHost::webSSOBrowser() { return context().webSSOBrowser(); }

SurveyManager* ContextViewMediatorHost::surveyManager() { return context().surveyManager(); }

OnboardingCarouselManager* ContextViewMediatorHost::onboardingCarouselManager() {
  return context().onboardingCarouselManager();
}

ProductsData* ContextViewMediatorHost::productsData() { return context().productsData(); }

MessagingClientConfig* ContextViewMediatorHost::messagingClientConfig() {
  return context().getMessagingClientConfig();
}
