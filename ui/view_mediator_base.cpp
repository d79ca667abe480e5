// The page commands: what a page's action does in the installer.
#include "ui/view_mediator_base.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "foundation/http/url_utils.h"
#include "foundation/text/json_members.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/neighbours/analytics_events.h"
#include "installer/workflow/workflow_types.h"
#include "platform/desktop/url_opener.h"

namespace {

constexpr char kCategory[] = "ViewMediatorBase";
constexpr char kContinueLabelKey[] = "ovi.common.continue";

// Arguments pass straight to a printf-style format, so strings must be given as c_str().
template <typename... Args>
void Log(tarvo::LogLevel level, const char* format, Args... args) {
  LogToInstaller(InstallerLogHook, level, kCategory, format, args...);
}

// The page's JSON object; false (with a log line naming the command only, since the data may
// hold a password) when the data is no JSON object.
bool ParsePageObject(const std::string& name, const std::string& data, Json::Value& object) {
  // Being valid JSON is not enough: "[1]" parses but is refused as an array, since the callers
  // read members by name.
  if (json_members::ParseJson(data, object) && object.isObject()) return true;
  Log(tarvo::kLogLevelError, "Failed to parse the data of %s", name.c_str());
  return false;
}

// The page's path, its backslashes turned into slashes, as a file address from the root.
std::string FileUrlForPagePath(std::string path) {
  // A page path such as "Library\Logs\a.log" reaches FileUrlForPath as "/Library/Logs/a.log".
  std::replace(path.begin(), path.end(), '\\', '/');
  return FileUrlForPath("/" + path);
}

}  // namespace

ViewMediatorBase::ViewMediatorBase(std::unique_ptr<ViewMediatorHost> host)
    : host_(std::move(host)) {}

// Carries out a page's message by looking its name up in the table below and calling the entry
// with this object and the raw data. Each entry decides how to read the data: as plain text, as a
// JSON object, or not at all. A new page command needs an entry here.
void ViewMediatorBase::dispatchViewMessage(const std::string& name, const std::string& data) {
  // This command's data holds the proxy password, so only its name is logged. Another command that
  // carries a secret needs the same treatment.
  if (name == "proxyAlertLoginButtonClicked") {
    Log(tarvo::kLogLevelTrace, "Processing message from view: %s", name.c_str());
  } else {
    Log(tarvo::kLogLevelTrace, "Processing message from view: %s data:%s", name.c_str(),
        data.c_str());
  }

  using Command = void (*)(ViewMediatorBase&, const std::string& data);
  // The lambdas capture nothing, which lets them convert to plain function pointers and the table
  // be a compile-time constant. They get the mediator as an argument instead.
  static constexpr std::pair<std::string_view, Command> kCommands[] = {
      {"openurl", [](ViewMediatorBase& v, const std::string& d) { v.openUrl(d); }},
      {"openUrlInBrowser",
       [](ViewMediatorBase& v, const std::string& d) { v.openUrlInBrowser(d); }},
      {"openFileURL", [](ViewMediatorBase& v, const std::string& d) { v.openFileUrl(d); }},
      {"piiLearnMoreClicked",
       [](ViewMediatorBase& v, const std::string&) {
         v.host().etsWrapper().sendServiceEvent(analytics_events::kPIINoticeLearnMore);
         v.host().ingestWrapper().sendEvent("", "PII", "click", "learn-more", "", {});
       }},
      {"piiAccountPreferencesClicked",
       [](ViewMediatorBase& v, const std::string&) {
         v.host().ingestWrapper().sendEvent("", "PII", "click", "account-preferences", "", {});
       }},
      {"welcomeContinue", [](ViewMediatorBase& v, const std::string&) { v.welcomeContinue(); }},
      {"cancelButtonClicked",
       [](ViewMediatorBase& v, const std::string&) {
         // Like the quit, retry and proxy commands, this only records the user's choice in the
         // host; nothing is cancelled in this function itself.
         v.host().setCurrentUIAction(UI_ACTION_CANCEL);
       }},
      {"quitConfirmationYesClicked",
       [](ViewMediatorBase& v, const std::string& d) { v.quitConfirmationYes(d); }},
      {"quitConfirmationNoClicked",
       [](ViewMediatorBase& v, const std::string& d) {
         // The page's data goes out as the event's value, before the host learns that the user
         // declined to quit.
         v.sendWorkflowEvent("click", "continue-installation", d);
         v.host().setCurrentUIAction(UI_ACTION_QUIT_DECLINED);
       }},
      {"retryClicked",
       [](ViewMediatorBase& v, const std::string&) {
         v.host().setCurrentUIAction(UI_ACTION_RETRY);
       }},
      {"proxyAlertLoginButtonClicked",
       [](ViewMediatorBase& v, const std::string& d) { v.proxyLogin(d); }},
      {"openOVD", [](ViewMediatorBase& v, const std::string&) { v.openOVD(); }},
      {"surveyRendered",
       [](ViewMediatorBase& v, const std::string& d) {
         // The host may have no survey manager, in which case the message is dropped.
         if (SurveyManager* survey = v.host().surveyManager()) survey->handleSurveyRendered(d);
       }},
      {"surveyAction",
       [](ViewMediatorBase& v, const std::string& d) {
         if (SurveyManager* survey = v.host().surveyManager()) survey->handleSurveyAction(d);
       }},
      {"ignoreProductInstall",
       [](ViewMediatorBase& v, const std::string&) { v.host().setIgnoreProductInstall(); }},
      {"surveyAllQuestionsAnswered",
       [](ViewMediatorBase& v, const std::string&) { v.surveyAllQuestionsAnswered(); }},
      {"helpMenuOpened",
       [](ViewMediatorBase& v, const std::string&) {
         v.host().ingestWrapper().sendEvent("", "Help", "render", "menu", "", {});
       }},
      {"helpMenuItemClicked",
       [](ViewMediatorBase& v, const std::string& d) {
         Json::Value item;
         // Without a readable object no event is sent; ParsePageObject has already logged the
         // failure.
         if (!ParsePageObject("helpMenuItemClicked", d, item)) return;
         v.host().ingestWrapper().sendEvent("", "Help", "click",
                                            json_members::MemberText(item, "type"),
                                            json_members::MemberText(item, "id"), {});
       }},
      {"chatClientInitialized",
       [](ViewMediatorBase& v, const std::string& d) {
         v.host().ingestWrapper().sendEvent("", "Help", "init", "chat", d, {});
       }},
      {"chatClientClicked",
       [](ViewMediatorBase& v, const std::string&) {
         v.host().ingestWrapper().sendEvent("", "Help", "click", "chat", "", {});
       }},
      {"gdprConfirmed", [](ViewMediatorBase& v, const std::string&) { v.gdprConfirmed(); }},
      {"delayToastAction",
       [](ViewMediatorBase& v, const std::string& d) {
         Json::Value toast;
         if (!ParsePageObject("delayToastAction", d, toast)) return;
         AnalyticsParams params;
         // The quit progress is added to the parameters first, so that it travels with the toast's
         // event.
         v.host().ingestWrapper().addQuitProgressParams(params);
         // The page itself names the event's type and subtype here; only the value is fixed.
         v.sendWorkflowEvent(json_members::MemberText(toast, "event.type"),
                             json_members::MemberText(toast, "event.subtype"), "slow-stall-toast",
                             params);
       }},
      {"errorLinkClicked",
       [](ViewMediatorBase& v, const std::string& d) { v.errorLinkClicked(d); }},
      {"summaryContinueClicked",
       [](ViewMediatorBase& v, const std::string&) { v.showOnboardingIfInApp(); }},
      {"editLocationClicked",
       [](ViewMediatorBase& v, const std::string&) { v.editLocationClicked(); }},
      {"onboardingRendered",
       [](ViewMediatorBase& v, const std::string& d) {
         if (OnboardingCarouselManager* onboarding = v.host().onboardingCarouselManager()) {
           onboarding->handleOnboardingRendered(d);
         }
       }},
      {"onboardingAction",
       [](ViewMediatorBase& v, const std::string& d) {
         if (OnboardingCarouselManager* onboarding = v.host().onboardingCarouselManager()) {
           onboarding->handleOnboardingAction(d);
         }
       }},
      {"openTaskManager",
       [](ViewMediatorBase& v, const std::string&) { v.host().openActivityMonitor(); }},
  };
  // The match is exact and case-sensitive: "openurl" finds the first entry, "openUrl" finds none.
  const auto* command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                     [&](const auto& entry) { return entry.first == name; });
  // A name that is not in the table has been traced above and is otherwise ignored.
  if (command != std::end(kCommands)) command->second(*this, data);
}

void ViewMediatorBase::openUrl(const std::string& data) { openWebUrl(data, true); }

// The shared way out for links that come from a page: the scheme is checked here, so callers may
// pass page text unchecked. The flag is handed to the host as it is.
void ViewMediatorBase::openWebUrl(const std::string& url, bool addProductParameters) {
  if (!platform::IsBrowserUrl(url)) {
    // The address itself is kept out of the log line.
    Log(tarvo::kLogLevelWarn, "Not opening an address that is not http or https");
    return;
  }
  host().openURLInDefaultBrowser(url, addProductParameters);
}

// Opens the link of a carousel card and reports the click. If the card asks for authentication,
// the user profile is first asked for a jump address; if it gives none, or one that is no web
// address, the plain link is opened through openWebUrl.
void ViewMediatorBase::openUrlInBrowser(const std::string& data) {
  Json::Value link;
  if (!ParsePageObject("openUrlInBrowser", data, link)) return;
  const std::string url = json_members::MemberText(link, "url");
  const std::string index = json_members::MemberText(link, "index");
  const std::string cardId = json_members::MemberText(link, "cardID");
  const std::string authenticationRequired =
      json_members::MemberText(link, "isAuthenticationRequired");
  const std::string type = json_members::MemberText(link, "type");
  const std::string locale = host().locale();

  std::string jumpUrl;
  // The comparison is with the text "true", and it comes first so that getJumpUrl is called only
  // for links that ask for authentication.
  if (authenticationRequired == "true" &&
      host().userProfile().getJumpUrl(url, type, locale, jumpUrl)) {
    // The jump address comes from the network: it is opened only when it is a web address.
    if (platform::IsBrowserUrl(jumpUrl)) {
      // A jump address is opened without the product parameters, unlike the page's own link.
      host().openURLInDefaultBrowser(jumpUrl, false);
    } else {
      Log(tarvo::kLogLevelWarn, "The jump address is not http or https; opening the link itself");
      openWebUrl(url, true);
    }
  } else {
    openWebUrl(url, true);
  }

  // Both events are sent whichever branch ran, even when openWebUrl refused the address. They
  // carry the page's own link, not the jump address.
  host().etsWrapper().sendServiceEventWithParams(
      analytics_events::kOpenUrlInBrowser, {{"open-url-type", type},
                                            {"wur-carousel-screen-url", url},
                                            {"authentication-required", authenticationRequired},
                                            {"wur-carousel-screen-index", index},
                                            {"wur-carousel-screen-id", cardId}});
  host().ingestWrapper().sendEvent(analytics_events::kOpenUrlInBrowser, "Carousel", "click",
                                   "learn-more", cardId,
                                   {{"ui.sequence", index},
                                    {"ovi.url_type", type},
                                    {"ovi.screen_url", url},
                                    {"ovi.authentication_required", authenticationRequired}});
}

void ViewMediatorBase::openFileUrl(const std::string& data) {
  // The opener takes only a file: address of a local path that exists.
  host().openFileURL(FileUrlForPagePath(data));
}

// Reports the click, then sets up the message gateway; sign-in starts only if that succeeds.
void ViewMediatorBase::welcomeContinue() {
  const std::string label = getLocalizedString(kContinueLabelKey);
  // The events go out before the gateway is set up, so the click is counted even if that step
  // fails.
  host().etsWrapper().sendServiceEvent(analytics_events::kWelcomeContinueClicked);
  host().ingestWrapper().sendEvent(analytics_events::kWelcomeContinueClicked, "Elevation+SSO+PII",
                                   "click", "continue", label, {});
  // On failure the state stays as it was, so the workflow is not moved on to sign-in from here.
  if (host().messageGateway().InitMessageGateway(host().commandLineParser())) {
    host().setCurrentState(START_SIGNIN_WORKFLOW);
  } else {
    Log(tarvo::kLogLevelError, "User cancelled on elevation permission.");
  }
}

// Reports the confirmed quit with the progress and error details, then tells the host. The page's
// data becomes the event's value.
void ViewMediatorBase::quitConfirmationYes(const std::string& data) {
  AnalyticsParams params;
  host().ingestWrapper().addQuitProgressParams(params);
  host().ingestWrapper().addErrorParams(params);
  sendWorkflowEvent("click", "feedback", data, params);
  // Set before the action, so that code reacting to the confirmed quit already finds it marked as
  // the user's own.
  host().setQuitByUser(true);
  host().setCurrentUIAction(UI_ACTION_QUIT_CONFIRMED);
}

// Hands the entered proxy credentials to the host. If the data cannot be read, neither the
// credentials nor the action is set.
void ViewMediatorBase::proxyLogin(const std::string& data) {
  Json::Value login;
  if (!ParsePageObject("proxyAlertLoginButtonClicked", data, login)) return;
  host().setProxyCredentials(json_members::MemberText(login, "userName"),
                             json_members::MemberText(login, "password"),
                             json_members::MemberText(login, "rememberMe") == "true");
  // Comes after the credentials are handed over, since the action announces that they are there.
  host().setCurrentUIAction(UI_ACTION_PROXY_CREDENTIALS_ENTERED);
}

// Has two paths: after a failed product install the host launches it for the workflow and nothing
// else changes; otherwise any survey is ended and the state moves to LAUNCH_OVD.
void ViewMediatorBase::openOVD() {
  if (host().getCurrentState() == PRODUCT_INSTALL_ERROR) {
    host().launchOVDForWorkflow();
    // Leaves the state at PRODUCT_INSTALL_ERROR, with no survey ended and no click event sent from
    // here.
    return;
  }
  if (SurveyManager* survey = host().surveyManager()) survey->endSurvey();
  host().setCurrentState(LAUNCH_OVD);
  host().ingestWrapper().sendEvent("", "UserSignals:OVD-Installed", "click", "open", "", {});
}

// Onboarding follows even when there is no survey manager, because only the state change depends
// on it.
void ViewMediatorBase::surveyAllQuestionsAnswered() {
  if (SurveyManager* survey = host().surveyManager()) survey->setSurveyState(4);
  showOnboardingIfInApp();
}

// Records the consent together with the locale, the user's email and the button text, then moves
// the state on.
void ViewMediatorBase::gdprConfirmed() {
  const AnalyticsParams consent = {
      {"locale", host().locale()},
      {"zelvoID", host().userProfile().email()},
      {"consentButtonLabel", getLocalizedString(kContinueLabelKey)},
  };
  host().etsWrapper().sendPIIConsentEvent(consent, 0);
  host().setCurrentState(GDPR_SCREEN_SHOWN);
}

// Does nothing unless there is a carousel manager and the installer runs in-app, so callers need
// not test either.
void ViewMediatorBase::showOnboardingIfInApp() {
  OnboardingCarouselManager* onboarding = host().onboardingCarouselManager();
  if (onboarding != nullptr && host().isInAppInstaller()) onboarding->showOnboarding();
}

// The data names the link and becomes the event's subtype: "details" is sent as type "click",
// subtype "details" and an empty value. Empty data would leave the event without a subtype, so it
// is refused.
void ViewMediatorBase::errorLinkClicked(const std::string& data) {
  if (data.empty()) {
    Log(tarvo::kLogLevelError, "Errorlink data is empty");
    return;
  }
  AnalyticsParams params;
  host().ingestWrapper().addErrorParams(params);
  sendWorkflowEvent("click", data, "", params);
}

// Reports the click with the current error details before the host launches the next step.
void ViewMediatorBase::editLocationClicked() {
  Log(tarvo::kLogLevelInfo, "editLocationClicked");
  AnalyticsParams params;
  host().ingestWrapper().addErrorParams(params);
  sendWorkflowEvent("click", "editInstallLocation", "", params);
  host().launchOVDForWorkflow();
}

// Sends an event under the current workflow's name as its category. The name is asked for at each
// call, so an event follows the workflow that is current when it is sent.
void ViewMediatorBase::sendWorkflowEvent(const std::string& type, const std::string& subType,
                                         const std::string& value, const AnalyticsParams& params) {
  IngestWrapper& ingest = host().ingestWrapper();
  ingest.sendEvent("", ingest.getWorkflowName(), type, subType, value, params);
}
