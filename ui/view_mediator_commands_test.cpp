#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/workflow/workflow_types.h"
#include "ui/view_mediator_test_support.h"

namespace ui_test {
namespace {

using Entries = std::vector<std::string>;

struct CommandCase {
  std::string name;
  std::string data;
  Entries expected;
};

TEST_F(ViewMediatorTest, PageCommandsReachTheirServices) {
  host().profile.emailAddress = "user@example.test";
  const std::string errorFields = "event.error_code=error-fields;";
  const std::string quitFields = "ovi.progress_while_quit=quit-progress;";
  const CommandCase cases[] = {
      {"openurl", "https://example.test/page?a=1",
       {"openURLInDefaultBrowser(https://example.test/page?a=1|1)"}},
      {"openurl", "file:///etc/passwd", {}},
      {"openurl", "javascript:alert(1)", {}},
      {"openurl", "", {}},
      {"openFileURL", "a\\b\\c", {"openFileURL(file:///a/b/c)"}},
      {"openFileURL", "My Docs\\x?y#z%", {"openFileURL(file:///My%20Docs/x%3Fy%23z%25)"}},
      {"piiLearnMoreClicked", "",
       {"ETS::sendServiceEvent(wur-pii-notice-learn-more)",
        "Ingest::sendEvent(|PII|click|learn-more||{})"}},
      {"piiAccountPreferencesClicked", "", {"Ingest::sendEvent(|PII|click|account-preferences||{})"}},
      {"cancelButtonClicked", "", {"Workflow::setCurrentUIAction(4)"}},
      {"quitConfirmationYesClicked", "TakingTooLong",
       {"Ingest::sendEvent(|Workflow|click|feedback|TakingTooLong|{" + errorFields + quitFields +
            "})",
        "Workflow::setQuitByUser(1)", "Workflow::setCurrentUIAction(5)"}},
      {"quitConfirmationNoClicked", "ChangedMind",
       {"Ingest::sendEvent(|Workflow|click|continue-installation|ChangedMind|{})",
        "Workflow::setCurrentUIAction(6)"}},
      {"retryClicked", "", {"Workflow::setCurrentUIAction(3)"}},
      {"surveyRendered", R"({"type":"summary"})",
       {R"(Survey::handleSurveyRendered({"type":"summary"}))"}},
      {"surveyAction", R"({"type":"next"})", {R"(Survey::handleSurveyAction({"type":"next"}))"}},
      {"ignoreProductInstall", "", {"Config::setIgnoreProductInstall()"}},
      {"surveyAllQuestionsAnswered", "", {"Survey::setSurveyState(4)"}},
      {"helpMenuOpened", "", {"Ingest::sendEvent(|Help|render|menu||{})"}},
      {"helpMenuItemClicked", R"({"TYPE":"article","Id":7})",
       {"Ingest::sendEvent(|Help|click|article|7|{})"}},
      {"helpMenuItemClicked", "not json", {}},
      {"chatClientInitialized", "agent-1", {"Ingest::sendEvent(|Help|init|chat|agent-1|{})"}},
      {"chatClientClicked", "", {"Ingest::sendEvent(|Help|click|chat||{})"}},
      {"gdprConfirmed", "",
       {"ETS::sendPIIConsentEvent({consentButtonLabel=Continue;locale=en_US;zelvoID=user@"
        "example.test;}|0)",
        "Workflow::setCurrentState(0x0F01)"}},
      {"delayToastAction", R"({"event.type":"click","EVENT.SUBTYPE":"wait"})",
       {"Ingest::sendEvent(|Workflow|click|wait|slow-stall-toast|{" + quitFields + "})"}},
      {"delayToastAction", "", {}},
      {"errorLinkClicked", "restartMachine",
       {"Ingest::sendEvent(|Workflow|click|restartMachine||{" + errorFields + "})"}},
      {"summaryContinueClicked", "", {}},
      {"editLocationClicked", "",
       {"Ingest::sendEvent(|Workflow|click|editInstallLocation||{" + errorFields + "})",
        "OVD::launchOVDForWorkflow()"}},
      {"onboardingRendered", R"({"type":"card"})", {}},
      {"onboardingAction", R"({"type":"click"})", {}},
      {"openTaskManager", "", {"openActivityMonitor()"}},
      {"OpenURL", "https://example.test/", {}},
      {"noSuchCommand", "", {}},
  };
  for (const CommandCase& c : cases) {
    EXPECT_EQ(c.expected, Dispatch(c.name, c.data)) << c.name << " " << c.data;
  }
  EXPECT_TRUE(view_->messages().empty());
}

TEST_F(ViewMediatorTest, OnboardingCommandsNeedTheOnboardingClientOfAnInAppInstaller) {
  host().hasOnboarding = true;
  EXPECT_EQ(Entries{"Onboarding::handleOnboardingRendered(r)"}, Dispatch("onboardingRendered", "r"));
  EXPECT_EQ(Entries{"Onboarding::handleOnboardingAction(a)"}, Dispatch("onboardingAction", "a"));
  // Not in-app: no carousel after the survey.
  EXPECT_EQ(Entries{}, Dispatch("summaryContinueClicked"));
  host().inAppInstaller = true;
  EXPECT_EQ(Entries{"Onboarding::showOnboarding()"}, Dispatch("summaryContinueClicked"));
  EXPECT_EQ((Entries{"Survey::setSurveyState(4)", "Onboarding::showOnboarding()"}),
            Dispatch("surveyAllQuestionsAnswered"));
}

TEST_F(ViewMediatorTest, ProxyLoginStoresCredentialsAndNeverLogsThem) {
  const struct {
    std::string data;
    std::string stored;
  } cases[] = {
      {R"({"userName":"proxyuser","password":"s3cret-pw","rememberMe":"true"})",
       "proxyuser|s3cret-pw|1"},
      {R"({"USERNAME":"proxyuser","Password":"s3cret-pw","rememberme":true})",
       "proxyuser|s3cret-pw|1"},
      {R"({"userName":"proxyuser","password":"s3cret-pw","rememberMe":"TRUE"})",
       "proxyuser|s3cret-pw|0"},
      {R"({"userName":"proxyuser","password":"s3cret-pw","rememberMe":"1"})",
       "proxyuser|s3cret-pw|0"},
      {R"({"userName":"proxyuser","password":"s3cret-pw"})", "proxyuser|s3cret-pw|0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((Entries{"Context::setProxyCredentials(" + c.stored + ")",
                       "Workflow::setCurrentUIAction(1)"}),
              Dispatch("proxyAlertLoginButtonClicked", c.data))
        << c.data;
  }
  EXPECT_EQ(Entries{}, Dispatch("proxyAlertLoginButtonClicked", "s3cret-pw is not json"));
  ASSERT_FALSE(log_.Records().empty());
  EXPECT_TRUE(log_.Contains("Processing message from view: proxyAlertLoginButtonClicked"));
  for (const auto& record : log_.Records()) {
    EXPECT_EQ(std::string::npos, record.message.find("s3cret-pw")) << record.message;
    EXPECT_EQ(std::string::npos, record.message.find("proxyuser")) << record.message;
  }
  // Other commands log their data.
  Dispatch("chatClientInitialized", "agent-1");
  EXPECT_TRUE(log_.Contains("Processing message from view: chatClientInitialized data:agent-1"));
}

TEST_F(ViewMediatorTest, OpenOVDLaunchesOnlyAfterAProductInstallError) {
  host().state = PRODUCT_INSTALL_ERROR;
  EXPECT_EQ(Entries{"OVD::launchOVDForWorkflow()"}, Dispatch("openOVD"));
  host().state = POST_PRODUCT_INSTALL;
  EXPECT_EQ((Entries{"Survey::endSurvey()", "Workflow::setCurrentState(0x2101)",
                     "Ingest::sendEvent(|UserSignals:OVD-Installed|click|open||{})"}),
            Dispatch("openOVD"));
}

TEST_F(ViewMediatorTest, ErrorLinkWithoutDataOnlyLogs) {
  EXPECT_EQ(Entries{}, Dispatch("errorLinkClicked", ""));
  EXPECT_TRUE(log_.Contains("Errorlink data is empty"));
}

TEST_F(ViewMediatorTest, WelcomeContinueStartsSignInOnlyWhenElevated) {
  const Entries events = {
      "ETS::sendServiceEvent(wur-welcome-continue-clicked)",
      "Ingest::sendEvent(wur-welcome-continue-clicked|Elevation+SSO+PII|click|continue|Continue|{})",
      "Gateway::InitMessageGateway()"};
  host().state = SHOWING_WELCOME_SCREEN;
  Entries elevated = events;
  elevated.push_back("Workflow::setCurrentState(0x0901)");
  EXPECT_EQ(elevated, Dispatch("welcomeContinue"));
  EXPECT_EQ(START_SIGNIN_WORKFLOW, host().state);

  host().state = SHOWING_WELCOME_SCREEN;
  host().gateway.initSucceeds = false;
  EXPECT_EQ(events, Dispatch("welcomeContinue"));
  EXPECT_EQ(SHOWING_WELCOME_SCREEN, host().state);
  EXPECT_TRUE(log_.Contains("User cancelled on elevation permission."));
}

TEST_F(ViewMediatorTest, CarouselLinkOpensAJumpAddressOnlyWhenItIsAWebAddress) {
  const std::string link =
      R"({"url":"https://example.test/learn","INDEX":2,"cardID":"card-7",)"
      R"("isAuthenticationRequired":"true","type":"web"})";
  const std::string analytics =
      "ETS::sendServiceEventWithParams(open-url-in-browser|{authentication-required=true;"
      "open-url-type=web;wur-carousel-screen-id=card-7;wur-carousel-screen-index=2;"
      "wur-carousel-screen-url=https://example.test/learn;})";
  const std::string ingest =
      "Ingest::sendEvent(open-url-in-browser|Carousel|click|learn-more|card-7|{"
      "ovi.authentication_required=true;ovi.screen_url=https://example.test/learn;"
      "ovi.url_type=web;ui.sequence=2;})";
  const std::string jumpAsked = "UserProfile::getJumpUrl(https://example.test/learn|web|fr_FR)";
  const std::string plainOpened = "openURLInDefaultBrowser(https://example.test/learn|1)";
  host().localeName = "fr_FR";

  host().profile.jumpSucceeds = true;
  host().profile.jumpAddress = "https://jump.example.test/t?token=abc";
  EXPECT_EQ((Entries{jumpAsked, "openURLInDefaultBrowser(https://jump.example.test/t?token=abc|0)",
                     analytics, ingest}),
            Dispatch("openUrlInBrowser", link));

  host().profile.jumpAddress = "file:///etc/passwd";
  EXPECT_EQ((Entries{jumpAsked, plainOpened, analytics, ingest}),
            Dispatch("openUrlInBrowser", link));

  host().profile.jumpSucceeds = false;
  EXPECT_EQ((Entries{jumpAsked, plainOpened, analytics, ingest}),
            Dispatch("openUrlInBrowser", link));

  // Only the exact text "true" asks for a jump address.
  std::string noJump = link;
  noJump.replace(noJump.find("\"true\""), 6, "\"TRUE\"");
  const Entries opened = Dispatch("openUrlInBrowser", noJump);
  ASSERT_EQ(3u, opened.size());
  EXPECT_EQ(plainOpened, opened[0]);

  // A link that is no web address opens nothing, and is still reported.
  const Entries refused = Dispatch(
      "openUrlInBrowser", R"({"url":"file:///etc/passwd","isAuthenticationRequired":"false"})");
  ASSERT_EQ(2u, refused.size());
  EXPECT_EQ(0u, refused[0].rfind("ETS::sendServiceEventWithParams(open-url-in-browser|", 0));

  for (const char* data : {"", "[1]", "{\"url\":", "\"https://example.test/\""}) {
    EXPECT_EQ(Entries{}, Dispatch("openUrlInBrowser", data)) << data;
  }
}

}  // namespace
}  // namespace ui_test
