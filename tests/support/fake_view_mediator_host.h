/*
 * Plays the workflow side that view mediators talk to: it answers their questions from public
 * fields and writes their commands to a journal. A test sets the fields first, runs the mediator,
 * then reads the journal and the fields that setters changed. The service fakes are members built
 * on the same journal, so calls to the host and to its services end up in one common order. Flags
 * decide whether the optional services are handed out or reported as absent.
 */
#ifndef TESTS_SUPPORT_FAKE_VIEW_MEDIATOR_HOST_H_
#define TESTS_SUPPORT_FAKE_VIEW_MEDIATOR_HOST_H_

// A recording fake of the view mediators' host, with recording fakes of the services it hands
// out, all writing to one journal. Test code only.

#include <atomic>
#include <cstdio>
#include <string>

#include "installer/app/command_line_parser.h"
#include "installer/workflow/neighbours/view_mediator_host.h"
#include "tests/support/call_journal.h"
#include "tests/support/fake_analytics.h"
#include "tests/support/fake_services.h"

namespace fakes {

// "0x0901" of a workflow state.
inline std::string StateText(int32_t state) {
  // Sixteen characters are enough: "0x", at most eight hex digits and the terminator take eleven.
  // Short values are padded to four digits, so 0x12 gives "0x0012", and -1 gives "0xFFFFFFFF"
  // through the unsigned cast.
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(state));
  return text;
}

class FakeViewMediatorHost : public ViewMediatorHost {
 public:
  // The services are built from the parameter and not from journal_, which is declared after them
  // and is not yet bound when they are constructed.
  explicit FakeViewMediatorHost(CallJournal& journal)
      : gateway(journal),
        ets(journal),
        ingest(journal),
        profile(journal),
        survey(journal),
        onboarding(journal),
        products(journal),
        messaging(journal),
        webSSO(journal),
        journal_(journal) {}

  int32_t getCurrentState() const override { return state; }
  // Stores the value and journals it, so getCurrentState() agrees with the last line. A test that
  // writes the state field directly sets a starting point without leaving a line.
  void setCurrentState(int32_t s) override {
    state = s;
    journal_.add("Workflow::setCurrentState(" + StateText(s) + ")");
  }
  // The action goes only to the journal; nothing in this fake gives it back.
  void setCurrentUIAction(int32_t action) override {
    journal_.add("Workflow::setCurrentUIAction(" + Args(action) + ")");
  }
  int32_t getCurrentScreen() const override { return screen; }
  void setCurrentScreen(int32_t s) override {
    screen = s;
    journal_.add("Workflow::setCurrentScreen(" + Args(s) + ")");
  }
  void setQuitByUser(bool quit) override {
    journal_.add("Workflow::setQuitByUser(" + Args(quit) + ")");
  }

  // Reports success without touching state or screen, so a test that needs the workflow to move on
  // sets those itself.
  bool startWorkflow() override {
    journal_.add("Workflow::StartWorkflow()");
    return true;
  }
  void handleError(int32_t code, bool retryable) override {
    journal_.add("Workflow::handleError(" + Args(code, retryable) + ")");
  }
  void syncProgress(int32_t progress, int32_t minutesLeftMin, int32_t minutesLeftMax) override {
    journal_.add("Workflow::syncProgress(" + Args(progress, minutesLeftMin, minutesLeftMax) + ")");
  }
  void handleNetworkError(const std::string& text) override {
    journal_.add("Workflow::handleNetworkError(" + text + ")");
  }
  // The "Workflow::" prefix keeps this line apart from the "View::showErrorAlert" line of the
  // mediator fake when both share a journal.
  void showErrorAlert(const std::string& key, int alertType, const std::string& codeText,
                      const std::string& errorParameter) override {
    journal_.add("Workflow::showErrorAlert(" + Args(key, alertType, codeText, errorParameter) +
                 ")");
  }
  // Follows the field alone; setQuitByUser() does not change it.
  bool isQuitConfirmationShown() const override { return quitConfirmationShown; }

  // Time stands still until the test writes nowSeconds, which keeps checks on elapsed time
  // repeatable.
  int64_t now() const override { return nowSeconds; }
  std::string locale() const override { return localeName; }
  // Changes what locale() returns from now on, without a journal line.
  void setLocale(const std::string& locale) override { localeName = locale; }
  bool isRootProcess() const override { return root; }
  bool isTestWorkflow() const override { return testWorkflow; }
  int32_t installMode() const override { return mode; }
  bool isSurveyTestMode() const override { return surveyTestMode; }
  std::string bundlePath() const override { return bundle; }
  std::string productName() const override { return product; }
  std::string environment() const override { return environmentName; }
  bool isOVDOnly() const override { return ovdOnly; }
  // Only journals the values. proxyUser and proxyPassword stay as the test set them, so
  // proxyCredentials() does not return what was passed here.
  void setProxyCredentials(const std::string& u, const std::string& p, bool remember) override {
    journal_.add("Context::setProxyCredentials(" + Args(u, p, remember) + ")");
  }
  // Both outputs are overwritten even when the result is false. The user name alone decides: "ann"
  // with an empty password gives true, an empty name with a password gives false.
  bool proxyCredentials(std::string& u, std::string& p) const override {
    u = proxyUser;
    p = proxyPassword;
    return !u.empty();
  }
  const CommandLineParser& commandLineParser() const override { return parser; }
  std::string signInInterceptAddress() const override { return interceptAddress; }

  bool isInAppInstaller() const override { return inAppInstaller; }
  void setIgnoreProductInstall() override { journal_.add("Config::setIgnoreProductInstall()"); }

  void launchOVDForWorkflow() override { journal_.add("OVD::launchOVDForWorkflow()"); }
  void openURLInDefaultBrowser(const std::string& url, bool addProductParameters) override {
    journal_.add("openURLInDefaultBrowser(" + Args(url, addProductParameters) + ")");
  }
  void openFileURL(const std::string& url) override { journal_.add("openFileURL(" + url + ")"); }
  void openActivityMonitor() override { journal_.add("openActivityMonitor()"); }

  IMessageGateway& messageGateway() override { return gateway; }
  ETSWrapper& etsWrapper() override { return ets; }
  IngestWrapper& ingestWrapper() override { return ingest; }
  UserProfile& userProfile() override { return profile; }
  // Returned as a pointer like the optional services below, but no flag governs it, so it is not
  // null here.
  WebSSOBrowser* webSSOBrowser() override { return &webSSO; }
  // The flag is read at each call, so a test can withdraw the service midway. The survey member
  // exists either way and can be prepared while the flag is false.
  SurveyManager* surveyManager() override { return hasSurvey ? &survey : nullptr; }
  OnboardingCarouselManager* onboardingCarouselManager() override {
    return hasOnboarding ? &onboarding : nullptr;
  }
  ProductsData* productsData() override { return hasProducts ? &products : nullptr; }
  MessagingClientConfig* messagingClientConfig() override {
    return hasMessagingConfig ? &messaging : nullptr;
  }

  // Atomic, as are the other atomic fields here, so a test thread can read or set it while the
  // workflow runs on another. The plain fields should be set before such threads start.
  std::atomic<int32_t> state{0};
  std::atomic<int32_t> screen{0};
  std::atomic<int64_t> nowSeconds{1'700'000'000};
  std::string localeName = "en_US";
  bool root = false;
  bool testWorkflow = false;
  int32_t mode = 0;
  bool surveyTestMode = false;
  std::string bundle;
  std::string product = "Orvane";
  std::string environmentName = "PROD";
  bool ovdOnly = false;
  bool inAppInstaller = false;
  bool hasSurvey = true;
  // Off by default, unlike the other three optional services, so a test of onboarding has to
  // switch it on.
  bool hasOnboarding = false;
  bool hasProducts = true;
  bool hasMessagingConfig = true;
  std::atomic<bool> quitConfirmationShown{false};
  std::string proxyUser;
  std::string proxyPassword;
  // The reserved .invalid domain does not resolve, so an accidental request cannot reach a real
  // server.
  std::string interceptAddress = "https://signin-intercept.invalid";
  CommandLineParser parser;

  FakeMessageGateway gateway;
  FakeETSWrapper ets;
  FakeIngestWrapper ingest;
  FakeUserProfile profile;
  FakeSurveyManager survey;
  FakeOnboardingCarouselManager onboarding;
  FakeProductsData products;
  FakeMessagingClientConfig messaging;
  FakeWebSSOBrowser webSSO;

 private:
  // Not owned. The service fakes were given the same journal, so it has to outlive the whole host.
  CallJournal& journal_;
};

}  // namespace fakes

#endif  // TESTS_SUPPORT_FAKE_VIEW_MEDIATOR_HOST_H_
