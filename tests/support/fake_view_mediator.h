/*
 * Turns calls on the view into text lines in a shared CallJournal, so a test can check what was
 * asked of the view and in which order. The calls that show, hide, load or update something write
 * a line, while the flag accessors and the string lookup stay silent. Details that would clutter a
 * line are kept in public members that the test reads afterwards. Answers the view has to give
 * come from the same object: translations from a map the test fills, flags from the last value
 * stored.
 */
#ifndef TESTS_SUPPORT_FAKE_VIEW_MEDIATOR_H_
#define TESTS_SUPPORT_FAKE_VIEW_MEDIATOR_H_

// A recording fake of the view mediator. Test code only.

#include <atomic>
#include <map>
#include <vector>

#include "installer/workflow/neighbours/view_mediator.h"
#include "tests/support/call_journal.h"

namespace fakes {

// Holds the journal by reference and writes to it even while being destroyed, so the journal has
// to outlive every instance.
class FakeViewMediator : public IViewMediator {
 public:
  // One shown error alert, as the workflow handed it over.
  struct ErrorAlert {
    std::string messageKey;
    int alertType = -1;
    std::string codeText;
    std::string titleKey;
    std::vector<std::string> fixKeys;
  };

  // The variant shows up only in the destructor's line, where it tells several mediators in one
  // journal apart.
  FakeViewMediator(CallJournal& journal, std::string variant)
      : journal_(journal), variant_(std::move(variant)) {}
  // Puts the end of the object's life in the journal, so its place among the other calls can be
  // checked. A variant "main" gives "~ViewMediator(main)".
  ~FakeViewMediator() override { journal_.add("~ViewMediator(" + variant_ + ")"); }

  void loadTranslations(const std::string& locale) override {
    journal_.add("View::loadTranslations(" + locale + ")");
  }
  // Both texts go in unescaped with a bar between them: "ready" and "{}" give
  // "View::sendMessageToView(ready|{})".
  void sendMessageToView(const std::string& n, const std::string& d) override {
    journal_.add("View::sendMessageToView(" + n + "|" + d + ")");
  }
  void processMessageFromView(const std::string& n, const std::string& d) override {
    journal_.add("View::processMessageFromView(" + n + "|" + d + ")");
  }
  void terminateApplication() override { journal_.add("View::terminateApplication()"); }
  void showSignInView() override { journal_.add("View::showSignInView()"); }
  void showWindow(const std::string& title) override {
    journal_.add("View::showWindow(" + title + ")");
  }
  void hideWindow() override { journal_.add("View::hideWindow()"); }
  void bringApplicationToFront(bool activate) override {
    journal_.add("View::bringApplicationToFront(" + Args(activate) + ")");
  }
  std::string getLocalizedString(const std::string& key) override {
    // Searching with find instead of operator[] keeps a lookup from adding an empty entry to the
    // map the test filled. An unknown key gives an empty string.
    const auto found = localizedStrings.find(key);
    return found == localizedStrings.end() ? "" : found->second;
  }
  void setProxyCredentials(const std::string& u, const std::string& p) override {
    journal_.add("View::setProxyCredentials(" + u + "|" + p + ")");
  }
  bool showSSOInfo() const override { return ssoInfo_; }
  // Leaves no journal line; a test sees the effect through showSSOInfo(). A later
  // showWelcomeScreen() overwrites the value.
  void setShowSSOInfo(bool show) override { ssoInfo_ = show; }
  // This flag has no setter of its own and changes only through showWelcomeScreen().
  bool showElevationInfo() const override { return elevationInfo_; }
  bool socialSignIn() const override { return socialSignIn_; }
  void setSocialSignIn(bool social) override { socialSignIn_ = social; }
  void showStatusScreen(int kind) override {
    journal_.add("View::showStatusScreen(" + Args(kind) + ")");
  }
  void showWelcomeScreen(bool e, bool s) override {
    // Both flags are stored before the line is written. After showWelcomeScreen(true, false),
    // showElevationInfo() is true and showSSOInfo() is false, even if setShowSSOInfo(true) came
    // earlier.
    elevationInfo_ = e;
    ssoInfo_ = s;
    journal_.add("View::showWelcomeScreen(" + Args(e, s) + ")");
  }
  void showWebSSOPollingScreen() override { journal_.add("View::showWebSSOPollingScreen()"); }
  void showLUMOScreen() override { journal_.add("View::showLUMOScreen()"); }
  void showMainScreen() override { journal_.add("View::showMainScreen()"); }
  void showProgressScreen() override { journal_.add("View::showProgressScreen()"); }
  void showGDPRScreen() override { journal_.add("View::showGDPRScreen()"); }
  void updateUserProfile() override { journal_.add("View::updateUserProfile()"); }
  void initMessagingClient() override { journal_.add("View::initMessagingClient()"); }
  // The unnamed parameters are recorded nowhere. The journal line carries the first three values,
  // and the title and fix keys can be read only from alerts.
  void showErrorAlert(const std::string& messageKey, int alertType, const std::string& codeText,
                      const std::string&, const std::string& titleKey, const std::string&, bool,
                      const std::vector<std::string>& fixKeys, const std::string&) override {
    journal_.add("View::showErrorAlert(" + messageKey + "|" + Args(alertType) + "|" + codeText +
                 ")");
    // The braces fill ErrorAlert by position, so this order must follow the order of its fields.
    alerts.push_back({messageKey, alertType, codeText, titleKey, fixKeys});
  }
  void showConfirmationAlert(const std::string& m, const std::string& t) override {
    journal_.add("View::showConfirmationAlert(" + m + "|" + t + ")");
  }
  void showCompatibilityErrorAlert(const std::string& m, const std::string& t, const std::string& c,
                                   int type, const std::vector<std::string>& lines) override {
    journal_.add("View::showCompatibilityErrorAlert(" + Args(m, t, c, type) + ")");
    // Replaces the lines of the previous call, whereas alerts grows with each call. The lines are
    // not part of the journal text.
    compatibilityDetailLines = lines;
  }
  void showProxyAlert() override { journal_.add("View::showProxyAlert()"); }
  void showQuitConfirmation() override { journal_.add("View::showQuitConfirmation()"); }
  void updateInstallWeightage(const std::string& j) override {
    journal_.add("View::updateInstallWeightage(" + j + ")");
  }
  void updateZOVInstallWeightage(int p) override {
    journal_.add("View::updateZOVInstallWeightage(" + Args(p) + ")");
  }
  void updateZOVProgress(int p) override {
    journal_.add("View::updateZOVProgress(" + Args(p) + ")");
  }
  void updateProductProgress(int32_t p) override {
    journal_.add("View::updateProductProgress(" + Args(p) + ")");
  }
  void updateAsyncProgress(int32_t p) override {
    journal_.add("View::updateAsyncProgress(" + Args(p) + ")");
  }
  void updateZdsInitProgress() override { journal_.add("View::updateZdsInitProgress()"); }
  void showLaunchingScreen() override { journal_.add("View::showLaunchingScreen()"); }
  void showInstallCompleteWidget(const std::string& t) override {
    journal_.add("View::showInstallCompleteWidget(" + t + ")");
  }
  void loadSurvey(const std::string& j) override { journal_.add("View::loadSurvey(" + j + ")"); }
  void loadOnboarding(const std::string& j) override {
    journal_.add("View::loadOnboarding(" + j + ")");
  }
  void showOnboardingSpinner() override { journal_.add("View::showOnboardingSpinner()"); }

  // These containers have no lock, unlike the atomic flags below, so read or fill them only while
  // no other thread is calling the fake.
  std::vector<ErrorAlert> alerts;
  std::vector<std::string> compatibilityDetailLines;
  std::map<std::string, std::string> localizedStrings;

 private:
  std::atomic<bool> ssoInfo_{false};
  std::atomic<bool> elevationInfo_{false};
  std::atomic<bool> socialSignIn_{false};
  CallJournal& journal_;
  std::string variant_;
};

}  // namespace fakes

#endif  // TESTS_SUPPORT_FAKE_VIEW_MEDIATOR_H_
