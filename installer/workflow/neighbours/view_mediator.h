#ifndef INSTALLER_WORKFLOW_NEIGHBOURS_VIEW_MEDIATOR_H_
#define INSTALLER_WORKFLOW_NEIGHBOURS_VIEW_MEDIATOR_H_

#include <cstdint>
#include <string>
#include <vector>

// What the installer core asks of the web user interface: the one object through which the
// workflow talks to the pages and the pages' actions reach the workflow. ViewMediatorBase (ui/)
// gives it its behaviour; the UI process has the windowed ViewMediatorUI, the elevated child and
// the silent role ViewMediatorSilent (whose page messages go to the peer process). The
// application context creates the mediator in initialize and deletes it at teardown through
// this destructor.
// Thread safety: the senders are called from the workflow, download, install, online-service and
// gateway threads; page messages arrive on the main thread or the gateway's worker.
class IViewMediator {
 public:
  virtual ~IViewMediator() = default;

  // Reads the bundle's translation table of `locale` (the windowed variant only).
  virtual void loadTranslations(const std::string& locale) = 0;

  // Delivers a native-to-page message (name and data).
  virtual void sendMessageToView(const std::string& name, const std::string& data) = 0;
  // Handles a page-to-native message as if the page had sent it.
  virtual void processMessageFromView(const std::string& name, const std::string& data) = 0;
  virtual void terminateApplication() = 0;
  virtual void showSignInView() = 0;
  // Shows the main window with this title.
  virtual void showWindow(const std::string& title) = 0;
  virtual void hideWindow() = 0;
  // Activates the application and makes its main window key and front.
  virtual void bringApplicationToFront(bool activate) = 0;
  // The translated text of `key`; empty when unknown (always empty in the silent variant).
  virtual std::string getLocalizedString(const std::string& key) = 0;
  // Hands proxy credentials to every web view.
  virtual void setProxyCredentials(const std::string& username, const std::string& password) = 0;

  // Web single sign-on is in use: set by showWelcomeScreen, cleared by the sign-in code when
  // single sign-on fails, set again by the type-3 window.
  virtual bool showSSOInfo() const = 0;
  virtual void setShowSSOInfo(bool show) = 0;
  // The welcome page tells that administrator rights will be asked for; set by
  // showWelcomeScreen.
  virtual bool showElevationInfo() const = 0;
  // The sign-in runs through the identity service's social delegation pages: set when that
  // starts, cleared when the sign-in view is shown again.
  virtual bool socialSignIn() const = 0;
  virtual void setSocialSignIn(bool social) = 0;

  // Senders: each sends one page message.
  // 0 spinner, 1 reconnect, 2 resume, 3 quitting; any other kind the spinner.
  virtual void showStatusScreen(int kind) = 0;
  virtual void showWelcomeScreen(bool showElevationInfo, bool showSSOInfo) = 0;
  virtual void showWebSSOPollingScreen() = 0;
  virtual void showLUMOScreen() = 0;
  virtual void showMainScreen() = 0;
  virtual void showProgressScreen() = 0;
  virtual void showGDPRScreen() = 0;
  virtual void updateUserProfile() = 0;
  virtual void initMessagingClient() = 0;
  // `alertType`: 0 none, 1 open, 2 retry, 3 continue, 4 system requirements, 5 install the
  // desktop application. `codeText` carries no prefix letter.
  virtual void showErrorAlert(const std::string& messageKey, int alertType,
                              const std::string& codeText, const std::string& errorParameter,
                              const std::string& titleKey, const std::string& moreInfoLink,
                              bool appendParametersAtEnd, const std::vector<std::string>& fixKeys,
                              const std::string& additionalDescription) = 0;
  virtual void showConfirmationAlert(const std::string& messageKey,
                                     const std::string& titleKey) = 0;
  virtual void showCompatibilityErrorAlert(const std::string& messageKey,
                                           const std::string& titleKey,
                                           const std::string& codeText, int alertType,
                                           const std::vector<std::string>& detailLines) = 0;
  virtual void showProxyAlert() = 0;
  virtual void showQuitConfirmation() = 0;
  // A compact JSON object {"zovWeightage", "asyncWeightage", "productWeightage"}.
  virtual void updateInstallWeightage(const std::string& json) = 0;
  virtual void updateZOVInstallWeightage(int percent) = 0;
  virtual void updateZOVProgress(int percent) = 0;
  virtual void updateProductProgress(int32_t percent) = 0;
  virtual void updateAsyncProgress(int32_t percent) = 0;
  virtual void updateZdsInitProgress() = 0;
  virtual void showLaunchingScreen() = 0;
  virtual void showInstallCompleteWidget(const std::string& text) = 0;
  // The survey's and the onboarding carousel's page content (JSON text).
  virtual void loadSurvey(const std::string& json) = 0;
  virtual void loadOnboarding(const std::string& json) = 0;
  virtual void showOnboardingSpinner() = 0;
};

#endif  // INSTALLER_WORKFLOW_NEIGHBOURS_VIEW_MEDIATOR_H_
