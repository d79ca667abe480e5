#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/json_members.h"
#include "installer/workflow/workflow_types.h"
#include "ui/view_mediator_test_support.h"

namespace ui_test {
namespace {

using Entries = std::vector<std::string>;

Json::Value Parsed(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(json_members::ParseJson(text, value)) << text;
  return value;
}

class ViewMediatorMessagesTest : public ViewMediatorTest {
 protected:
  // The one message the last sender sent.
  PageMessage Sent() {
    const std::vector<PageMessage> messages = view_->messages();
    EXPECT_EQ(sent_ + 1, messages.size());
    sent_ = messages.size();
    return messages.empty() ? PageMessage{} : messages.back();
  }
  Json::Value SentJson(const std::string& name) {
    const PageMessage message = Sent();
    EXPECT_EQ(name, message.name);
    const Json::Value value = Parsed(message.data);
    // Compact, without a line feed at the end.
    EXPECT_EQ(json_members::WriteCompactJson(value), message.data);
    return value;
  }

  size_t sent_ = 0;
};

TEST_F(ViewMediatorMessagesTest, PlainMessages) {
  const struct {
    void (*send)(ViewMediatorBase& view);
    std::string name;
    std::string data;
  } cases[] = {
      {[](ViewMediatorBase& v) { v.showStatusScreen(0); }, "showSpinnerScreen", ""},
      {[](ViewMediatorBase& v) { v.showStatusScreen(1); }, "showReconnectScreen", ""},
      {[](ViewMediatorBase& v) { v.showStatusScreen(2); }, "showResumeScreen", ""},
      {[](ViewMediatorBase& v) { v.showStatusScreen(3); }, "showQuittingScreen", ""},
      {[](ViewMediatorBase& v) { v.showStatusScreen(7); }, "showSpinnerScreen", ""},
      {[](ViewMediatorBase& v) { v.showStatusScreen(-1); }, "showSpinnerScreen", ""},
      {[](ViewMediatorBase& v) { v.showWebSSOPollingScreen(); }, "showWebSSOPollingScreen", ""},
      {[](ViewMediatorBase& v) { v.showLUMOScreen(); }, "showLUMOScreen", ""},
      {[](ViewMediatorBase& v) { v.showProgressScreen(); }, "showProgressScreen", ""},
      {[](ViewMediatorBase& v) { v.showGDPRScreen(); }, "showGDPRScreen", ""},
      {[](ViewMediatorBase& v) { v.updateZOVInstallWeightage(35); }, "updateZOVInstallWeightage",
       "35"},
      {[](ViewMediatorBase& v) { v.updateInstallWeightage(R"({"zovWeightage":"35"})"); },
       "updateInstallWeightage", R"({"zovWeightage":"35"})"},
      {[](ViewMediatorBase& v) { v.updateZOVProgress(42); }, "updateZOVProgress", "42"},
      {[](ViewMediatorBase& v) { v.updateProductProgress(100); }, "updateProductProgress", "100"},
      {[](ViewMediatorBase& v) { v.updateAsyncProgress(-1); }, "updateAsyncProgress", "-1"},
      {[](ViewMediatorBase& v) { v.updateZdsInitProgress(); }, "updateZdsInitProgress", ""},
      {[](ViewMediatorBase& v) { v.showOnboardingSpinner(); }, "showOnboardingSpinner", ""},
      {[](ViewMediatorBase& v) { v.loadSurvey("{\"error\":\"false\"}\n"); }, "loadSurvey",
       "{\"error\":\"false\"}"},
      {[](ViewMediatorBase& v) { v.loadOnboarding("{\"error\":\"true\",\"data\":{}}\n"); },
       "loadOnboarding", "{\"error\":\"true\",\"data\":{}}"},
      {[](ViewMediatorBase& v) { v.initMessagingClient(); }, "initMessagingClient",
       "{\"client\":\"messaging\"}"},
  };
  for (const auto& c : cases) {
    c.send(*view_);
    const PageMessage message = Sent();
    EXPECT_EQ(c.name, message.name);
    EXPECT_EQ(c.data, message.data) << c.name;
  }
  EXPECT_EQ(Entries{}, journal_.entries());
}

TEST_F(ViewMediatorMessagesTest, ScreensAreRecordedBeforeTheirMessage) {
  view_->showWelcomeScreen(true, false);
  EXPECT_EQ(Parsed(R"({"showElevationInfo":true,"showSSOInfo":false})"),
            SentJson("showWelcomeScreen"));
  EXPECT_TRUE(view_->showElevationInfo());
  EXPECT_FALSE(view_->showSSOInfo());

  journal_.clear();
  view_->showMainScreen();
  EXPECT_EQ("showMainScreen", Sent().name);
  EXPECT_EQ((Entries{"Workflow::setCurrentScreen(13)", "ETS::sendServiceEvent(wur-window-load)",
                     "Ingest::sendEvent(wur-window-load|OVI Install|render|screen||{})"}),
            journal_.entries());

  journal_.clear();
  view_->showLaunchingScreen();
  EXPECT_EQ("showLaunchingScreen", Sent().name);
  EXPECT_EQ(Entries{"Workflow::setCurrentScreen(14)"}, journal_.entries());

  journal_.clear();
  view_->showProxyAlert();
  EXPECT_EQ("showProxyAlert", Sent().name);
  EXPECT_EQ(Entries{"ETS::sendProxyModeEvent()"}, journal_.entries());

  host().profile.emailAddress = "user@example.test";
  view_->updateUserProfile();
  EXPECT_EQ(Parsed(R"({"email":"user@example.test"})"), SentJson("updateUserProfile"));
}

TEST_F(ViewMediatorMessagesTest, ErrorAlertOfEachKind) {
  host().products.systemRequirementURL = "https://example.test/sysreq";
  const char* kinds[] = {"showOpen", "showRetry", "showContinue", "showInstallOrvane"};
  for (int kind = 0; kind <= 6; ++kind) {
    SCOPED_TRACE(kind);
    const bool withExtras = kind % 2 == 1;
    view_->showErrorAlert("ovi.error.network", kind, "206", "param", "ovi.error.network.title",
                          "https://example.test/more", withExtras,
                          withExtras ? std::vector<std::string>{"checkNetwork", "restartMachine"}
                                     : std::vector<std::string>{},
                          withExtras ? "more detail" : "");
    Json::Value expected = Parsed(R"({
        "errorType": "ovi.error.network", "errorTitle": "ovi.error.network.title",
        "errorCode": "206", "errorParam": "param", "moreInfoLink": "https://example.test/more",
        "showOpen": "false", "showRetry": "false", "showContinue": "false",
        "showInstallOrvane": "false", "appendParamsAtEnd": "false",
        "systemRequirementURL": "https://example.test/sysreq", "appendChatClientLink": "true"})");
    const int flagOfKind[] = {-1, 0, 1, 2, -1, 3, -1};
    if (flagOfKind[kind] >= 0) expected[kinds[flagOfKind[kind]]] = "true";
    if (kind == ALERT_SYSTEM_REQUIREMENTS) expected["showSystemReq"] = "true";
    if (withExtras) {
      expected["appendParamsAtEnd"] = "true";
      expected["errorFixes"] = Parsed(R"(["checkNetwork","restartMachine"])");
      expected["additionalErrorDescription"] = "more detail";
    }
    EXPECT_EQ(expected, SentJson("showErrorAlert"));
  }
  // Without a product catalogue the address is empty.
  host().hasProducts = false;
  view_->showErrorAlert("k", ALERT_NONE, "", "", "t", "", false, {}, "");
  EXPECT_EQ("", SentJson("showErrorAlert")["systemRequirementURL"].asString());
}

TEST_F(ViewMediatorMessagesTest, ConfirmationAndCompatibilityAlerts) {
  view_->showConfirmationAlert("ovi.confirm", "ovi.confirm.title");
  EXPECT_EQ(Parsed(R"({"errorType":"ovi.confirm","errorTitle":"ovi.confirm.title",
                       "showContinue":"true","dialogTypeConfirmation":"true"})"),
            SentJson("showErrorAlert"));

  host().products.systemRequirementURL = "https://example.test/sysreq";
  const Json::Value common = Parsed(R"({
      "errorType": "ovi.error.product.updateRequired",
      "errorTitle": "ovi.error.product.updateRequired.title", "errorCode": "17",
      "systemRequirementURL": "https://example.test/sysreq", "showSystemReq": "true",
      "showIncompatibilityDetails": "true"})");
  view_->showCompatibilityErrorAlert("ovi.error.product.updateRequired",
                                     "ovi.error.product.updateRequired.title", "17", ALERT_CONTINUE,
                                     {"macOS 13 or later"});
  Json::Value expected = common;
  expected["showRetry"] = "false";
  expected["showContinue"] = "true";
  expected["errorFixes"] = Parsed(R"(["macOS 13 or later"])");
  EXPECT_EQ(expected, SentJson("showErrorAlert"));

  view_->showCompatibilityErrorAlert("ovi.error.product.updateRequired",
                                     "ovi.error.product.updateRequired.title", "17", ALERT_RETRY,
                                     {});
  expected = common;
  expected["showRetry"] = "true";
  expected["showContinue"] = "false";
  EXPECT_EQ(expected, SentJson("showErrorAlert"));
}

TEST_F(ViewMediatorMessagesTest, QuitOptionsFollowTheScreenAndTheWelcomeFlags) {
  const struct {
    int32_t screen;
    bool elevation;
    bool sso;
    std::string options;
  } cases[] = {
      {NO_SCREEN, false, false,
       R"(["InstallerStuck","TakingTooLong","InstallDifferentApp","ChangedMind","SomethingElse"])"},
      {WELCOME_SCREEN, false, false, R"(["InstallDifferentApp","ChangedMind","SomethingElse"])"},
      {WELCOME_SCREEN, true, false,
       R"(["DontKnowAdmin","NoPermissions","InstallDifferentApp","ChangedMind","SomethingElse"])"},
      {WELCOME_SCREEN, false, true,
       R"(["NoZelvoID","CantRememberZelvoID","InstallDifferentApp","ChangedMind","SomethingElse"])"},
      {WELCOME_SCREEN, true, true,
       R"(["NoZelvoID","CantRememberZelvoID","DontKnowAdmin","InstallDifferentApp","SomethingElse"])"},
      {LUMO_SCREEN, true, true,
       R"(["NoZelvoID","CantRememberZelvoID","InstallDifferentApp","ChangedMind","SomethingElse"])"},
      {SURVEY_SCREEN, false, false, R"(["NoDataCollected","ChangedMind","SomethingElse"])"},
      {GDPR_SCREEN, false, false, R"(["NoDataCollected","ChangedMind","SomethingElse"])"},
      {MAIN_SCREEN, true, true, R"(["InstallerStuck","TakingTooLong","ChangedMind","SomethingElse"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.screen) + " " + std::to_string(c.elevation) + " " +
                 std::to_string(c.sso));
    view_->showWelcomeScreen(c.elevation, c.sso);
    Sent();
    host().screen = c.screen;
    journal_.clear();
    view_->showQuitConfirmation();
    Json::Value expected = Parsed(R"({"isMessageFromNative":"true",
                                      "showQuitConfirmationFeedback":true})");
    expected["feedbackOptions"] = Parsed(c.options);
    EXPECT_EQ(expected, SentJson("showQuitConfirmation"));
    EXPECT_EQ(Entries{"Ingest::sendEvent(||render|feedback||{})"}, journal_.entries());
  }
}

TEST_F(ViewMediatorMessagesTest, InstallCompleteWidgetIsLeftOutInRestrictedLocales) {
  const struct {
    std::string locale;
    bool shown;
  } cases[] = {{"zh_CN", false}, {"zh_TW", false}, {"zh_HK", true}, {"en_US", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    host().localeName = c.locale;
    journal_.clear();
    view_->showInstallCompleteWidget(R"({"product":"X"})");
    const std::vector<PageMessage> messages = view_->messages();
    if (c.shown) {
      const PageMessage message = Sent();
      EXPECT_EQ("showInstallComplete", message.name);
      EXPECT_EQ(R"({"product":"X"})", message.data);
    } else {
      EXPECT_EQ(sent_, messages.size());
      EXPECT_TRUE(log_.Contains(
          "Inside showInstallCompleteWidget. Skip showing installCompleteWidget for "
          "restrictedLocales: " +
          c.locale));
    }
    EXPECT_EQ(Entries{"Ingest::sendEvent(|UserSignals:OVD-Installed|render|modal||{})"},
              journal_.entries());
  }
}

TEST_F(ViewMediatorMessagesTest, MessagingClientNeedsItsConfiguration) {
  host().hasMessagingConfig = false;
  view_->initMessagingClient();
  EXPECT_TRUE(view_->messages().empty());
}

TEST_F(ViewMediatorMessagesTest, SignInFlags) {
  EXPECT_FALSE(view_->showSSOInfo());
  EXPECT_FALSE(view_->showElevationInfo());
  EXPECT_FALSE(view_->socialSignIn());
  view_->setSocialSignIn(true);
  view_->setShowSSOInfo(true);
  EXPECT_TRUE(view_->socialSignIn());
  EXPECT_TRUE(view_->showSSOInfo());
  view_->showWelcomeScreen(false, false);
  EXPECT_FALSE(view_->showSSOInfo());
  EXPECT_TRUE(view_->socialSignIn());
}

}  // namespace
}  // namespace ui_test
