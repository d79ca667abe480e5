#ifndef UI_VIEW_MEDIATOR_BASE_H_
#define UI_VIEW_MEDIATOR_BASE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "installer/workflow/neighbours/view_mediator.h"
#include "installer/workflow/neighbours/view_mediator_host.h"

// What both view mediators share: the welcome-screen and sign-in flags, the senders that turn
// the workflow's requests into page messages, and the dispatcher of the page commands. A sender
// builds one message and hands it to sendMessageToView, which the variant defines; page commands
// reach dispatchViewMessage through the variant's processMessageFromView. Everything else the
// mediator reads or changes lives in its host: the workflow's state block, the context, the
// configuration and the services.
//
// Thread safety: the flags are atomic; the senders and the dispatcher keep no other state and run
// on whichever thread calls them (page commands on the main thread or the gateway's worker,
// senders on the workflow's and the services' threads).
class ViewMediatorBase : public IViewMediator {
 public:
  explicit ViewMediatorBase(std::unique_ptr<ViewMediatorHost> host);
  ViewMediatorBase(const ViewMediatorBase&) = delete;
  ViewMediatorBase& operator=(const ViewMediatorBase&) = delete;

  // Runs one page command; names that match no command are ignored.
  void dispatchViewMessage(const std::string& name, const std::string& data);

  // What only the windowed mediator does; nothing here.
  void loadTranslations(const std::string& locale) override {}
  void terminateApplication() override {}
  void showSignInView() override {}
  void showWindow(const std::string& title) override {}
  void hideWindow() override {}
  void bringApplicationToFront(bool activate) override {}
  std::string getLocalizedString(const std::string& key) override { return ""; }
  void setProxyCredentials(const std::string& username, const std::string& password) override {}

  bool showSSOInfo() const override { return showSSOInfo_; }
  void setShowSSOInfo(bool show) override { showSSOInfo_ = show; }
  bool showElevationInfo() const override { return showElevationInfo_; }
  bool socialSignIn() const override { return socialSignIn_; }
  void setSocialSignIn(bool social) override { socialSignIn_ = social; }

  void showStatusScreen(int kind) override;
  void showWelcomeScreen(bool showElevationInfo, bool showSSOInfo) override;
  void showWebSSOPollingScreen() override;
  void showLUMOScreen() override;
  void showMainScreen() override;
  void showProgressScreen() override;
  void showGDPRScreen() override;
  void updateUserProfile() override;
  void initMessagingClient() override;
  void showErrorAlert(const std::string& messageKey, int alertType, const std::string& codeText,
                      const std::string& errorParameter, const std::string& titleKey,
                      const std::string& moreInfoLink, bool appendParametersAtEnd,
                      const std::vector<std::string>& fixKeys,
                      const std::string& additionalDescription) override;
  void showConfirmationAlert(const std::string& messageKey, const std::string& titleKey) override;
  void showCompatibilityErrorAlert(const std::string& messageKey, const std::string& titleKey,
                                   const std::string& codeText, int alertType,
                                   const std::vector<std::string>& detailLines) override;
  void showProxyAlert() override;
  void showQuitConfirmation() override;
  void updateInstallWeightage(const std::string& json) override;
  void updateZOVInstallWeightage(int percent) override;
  void updateZOVProgress(int percent) override;
  void updateProductProgress(int32_t percent) override;
  void updateAsyncProgress(int32_t percent) override;
  void updateZdsInitProgress() override;
  void showLaunchingScreen() override;
  void showInstallCompleteWidget(const std::string& text) override;
  void loadSurvey(const std::string& json) override;
  void loadOnboarding(const std::string& json) override;
  void showOnboardingSpinner() override;

 protected:
  ViewMediatorHost& host() const { return *host_; }

 private:
  // The page commands, one each; `data` as the page sent it.
  void openUrl(const std::string& data);
  // Opens `url` only when it is an absolute http or https address.
  void openWebUrl(const std::string& url, bool addProductParameters);
  void openUrlInBrowser(const std::string& data);
  void openFileUrl(const std::string& data);
  void welcomeContinue();
  void quitConfirmationYes(const std::string& data);
  void proxyLogin(const std::string& data);
  void openOVD();
  void surveyAllQuestionsAnswered();
  void gdprConfirmed();
  void showOnboardingIfInApp();
  void errorLinkClicked(const std::string& data);
  void editLocationClicked();
  // Ingest event (workflow name, type, subtype, value) without context.
  void sendWorkflowEvent(const std::string& type, const std::string& subType,
                         const std::string& value, const AnalyticsParams& params = {});
  // The survey's or onboarding's pass-through JSON without the line feed its writer ends with.
  void sendJsonToView(const std::string& name, const std::string& json);

  const std::unique_ptr<ViewMediatorHost> host_;
  std::atomic<bool> socialSignIn_{false};
  std::atomic<bool> showSSOInfo_{false};
  std::atomic<bool> showElevationInfo_{false};
};

#endif  // UI_VIEW_MEDIATOR_BASE_H_
