// The sign-in side of the UI view mediator: the identity view's sign-in flow, the watcher that
// catches the final redirect to the intercept address, and the type-3 window of an
// organisation's own sign-in page.
#include <map>
#include <string>
#include <string_view>

#include "foundation/text/string_utils.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/workflow_types.h"
#include "platform/desktop/url_opener.h"
#include "ui/app_delegate.h"
#include "ui/sign_in_redirect.h"
#include "ui/view_mediator_ui.h"

namespace {

constexpr char kCategory[] = "ViewMediatorUI";
constexpr char kSubCategory[] = "Elevation+SSO+PII";
constexpr int kRetryAlert = 2;
// "/type3" and the length of "?redirect_uri=", which come before the organisation's address.
constexpr std::string_view kType3Path = "/type3";
constexpr size_t kRedirectUriQuery = 14;

template <typename... Args>
void Log(tarvo::LogLevel level, const char* format, Args... args) {
  LogToInstaller(InstallerLogHook, level, kCategory, format, args...);
}

// Taken by value because the utility changes its argument in place; the caller's string stays as
// it was.
std::string Decoded(std::string text) {
  StringUtils::utilURLDecode(text);
  return text;
}

std::string Encoded(std::string text) {
  StringUtils::utilURLEncode(text);
  return text;
}

// The percent-decoded value of query parameter `name`; empty when it is missing.
std::string QueryValue(const std::string& url, const std::string& name) {
  std::map<std::string, std::string> parameters;
  // The query is split first and the value decoded afterwards, so an encoded "&" or "=" inside a
  // value doesn't end it early.
  ParseQueryString(url, parameters);
  const auto found = parameters.find(name);
  return found == parameters.end() ? "" : Decoded(found->second);
}

}  // namespace

void ViewMediatorUI::sendSignInEvent(const std::string& context, const std::string& type,
                                     const std::string& subType, const std::string& value) {
  host().ingestWrapper().sendEvent(context, kSubCategory, type, subType, value, {});
}

void ViewMediatorUI::sendSignInErrorEvent(const std::string& context, const std::string& subType,
                                          const std::string& description,
                                          const AnalyticsParams& params) {
  host().ingestWrapper().sendErrorEvent(context, kSubCategory, subType, 0, "nev", description, 0,
                                        params);
}

void ViewMediatorUI::showSpinnerInMainView() {
  showStatusScreen(0);
  showMainViewOnMainThread();
}

void ViewMediatorUI::loadSignInPage(const std::string& url) { teskView_.setUrl(url); }

void ViewMediatorUI::showSignInView() {
  // Fetching the addresses may wait, so the work is handed to the runner. The lambda holds a bare
  // `this`: the mediator must outlive whatever the runner still has to do.
  signInRunner_->runOffMain([this] { runSignInView(); });
}

void ViewMediatorUI::runSignInView() {
  showMainViewOnMainThread();
  // Fetched up front but checked only after the web sign-on branch, so an empty address doesn't
  // stop a web sign-on that works without it.
  const std::string lumoUrl = host().userProfile().getLUMOUrl();
  host().setCurrentScreen(SPINNER_BETWEEN_WELCOME_LUMO);
  // A new attempt makes handleLoadComplete listen again after an error of the view, and clears the
  // social flag so that later events count as plain sign-in.
  teskViewInError_ = false;
  setSocialSignIn(false);

  if (showSSOInfo()) {
    host().setCurrentScreen(SPINNER_BEFORE_WEBSSO_POLLING_SCREEN);
    std::string internalUrl;
    std::string externalUrl;
    // Without the two addresses the attempt ends with the network error. Web sign-on is switched
    // off first, so the next attempt goes to the embedded page.
    if (!host().userProfile().getWebSSOUrls(internalUrl, externalUrl)) {
      host().etsWrapper().sendServiceEvent("wur-webSSO-getUrls-failed");
      sendSignInErrorEvent("wur-webSSO-getUrls-failed", "sso-urls", "get-urls-failed");
      setShowSSOInfo(false);
      host().handleNetworkError("");
      return;
    }
    WebSSOBrowser* browser = host().webSSOBrowser();
    // The external page has to open in the browser before the internal one is loaded in the view,
    // as the two work as a pair. If there is no browser, the address isn't a web address or the
    // opening fails, web sign-on is switched off and the embedded sign-in below takes over.
    if (browser != nullptr && platform::IsBrowserUrl(externalUrl) &&
        browser->openUrlInExternalBrowser(browser->browser(), externalUrl)) {
      sendSignInEvent("", "success", "sso-urls", "");
      loadSignInPage(internalUrl);
      return;
    }
    setShowSSOInfo(false);
  }

  if (lumoUrl.empty()) {
    host().handleNetworkError("getLUMOUrl failed");
    return;
  }
  host().etsWrapper().sendServiceEvent("wur-lumo-load-start");
  sendSignInEvent("wur-lumo-load-start", "load-start", "lumo-page", "lumo");
  loadSignInPage(lumoUrl);
}

// Returns true when the address was a redirect to the intercept address and has been acted on.
// `fromError` says that the load failed, which is a normal way for such a redirect to arrive.
bool ViewMediatorUI::handleLoadComplete(const std::string& url, bool fromError) {
  // Loggable takes the token and code values out of the address before it is written.
  Log(tarvo::kLogLevelTrace, "handleLoadComplete: %s", sign_in_redirect::Loggable(url).c_str());
  if (teskViewInError_) {
    Log(tarvo::kLogLevelWarn, "Ignoring handleLoadComplete as tesk html view is in error state");
    return false;
  }
  const std::optional<std::string> path =
      sign_in_redirect::PathAtIntercept(url, host().signInInterceptAddress());
  if (!path) {
    // An ordinary page that failed to load mustn't be reported as the loaded sign-in page.
    if (!fromError) signInPageLoaded();
    return false;
  }
  if (path->starts_with(kType3Path)) {
    // "/type3" and "?redirect_uri=" are 6 + 14 = 20 characters; everything after them is the
    // encoded address, taken whole. A path of 20 characters or fewer gives an empty target.
    const size_t start = kType3Path.size() + kRedirectUriQuery;
    const std::string target = path->size() > start ? Decoded(path->substr(start)) : "";
    showSpinnerInMainView();
    host().setCurrentScreen(SPINNER_BEFORE_LUMO_TYPE3);
    showTeskType3Window(target, getLocalizedString("ovi.window.type3title"));
    host().setCurrentState(SHOWING_TYPE3_SIGNIN_SCREEN);
  } else if (path->starts_with("/delegation_start")) {
    // Set before the pages open, so that an error redirect later in this attempt is reported as
    // social-lumo.
    setSocialSignIn(true);
    host().etsWrapper().sendServiceEvent("wur-lumo-social-start");
    sendSignInEvent("wur-lumo-social-start", "load-start", "lumo-page", "social-lumo");
    // The view loads its own page even when the external address is refused below.
    loadSignInPage(QueryValue(url, "internal_url"));
    const std::string external = QueryValue(url, "external_url");
    // Only a web page goes to the browser: anything else could start a program.
    if (platform::IsBrowserUrl(external)) {
      host().openURLInDefaultBrowser(external, false);
    } else {
      Log(tarvo::kLogLevelWarn, "Not opening a delegation address that is not http or https");
    }
  } else if (path->starts_with("/delegation_end")) {
    host().etsWrapper().sendServiceEvent("wur-lumo-social-end");
    sendSignInEvent("wur-lumo-social-end", "load-end", "lumo-page", "social-lumo");
    const std::string internal = QueryValue(url, "internal_url");
    // With an address the view carries on from there. Without one the sign-in starts over through
    // showSignInView, which also clears the social flag.
    if (!internal.empty()) {
      loadSignInPage(internal);
      showSpinnerInMainView();
    } else {
      showStatusScreen(0);
      showSignInView();
    }
    signInRunner_->runOffMain([this] { bringApplicationToFront(true); });
  } else if (path->starts_with("/delegation_error")) {
    host().etsWrapper().sendServiceEvent("wur-lumo-social-error");
    sendSignInErrorEvent("wur-lumo-social-error", "signin", "lumo-social-error");
    host().showErrorAlert("ovi.error.tesk.socialSignIn", kRetryAlert, "", "");
    host().setCurrentState(START_SIGNIN_WORKFLOW);
    bringApplicationToFront(true);
  } else {
    return handleFinalRedirect(url, *path);
  }
  return true;
}

bool ViewMediatorUI::handleFinalRedirect(const std::string& url, const std::string& path) {
  const bool social = socialSignIn();
  // The order of these tests decides: a redirect such as "/?code=c1&device_token=tok9" stores the
  // token and doesn't exchange the code. Each name is searched for anywhere in the path.
  if (path.find("device_token=") != std::string::npos) {
    Log(tarvo::kLogLevelTrace, "got device token");
    host().userProfile().setDeviceToken(sign_in_redirect::ValueAfter(path, "device_token="));
    showSpinnerInMainView();
    host().setCurrentScreen(SPINNER_AFTER_LUMO_SCREEN);
    host().setCurrentState(SIGNIN_COMPLETE);
  } else if (path.find("code=") != std::string::npos) {
    Log(tarvo::kLogLevelTrace, "got code param in redirect url");
    showSpinnerInMainView();
    bringApplicationToFront(true);
    host().setCurrentScreen(SPINNER_AFTER_WEBSSO_POLLING_SCREEN);
    exchangeAuthCode(sign_in_redirect::ValueAfter(path, "code="));
  } else if (const size_t at = path.find("error="); at != std::string::npos) {
    // 6 is the length of "error=". The value runs to the end of the path, so
    // "/?error=access_denied&error_description=no" gives "access_denied&error_description=no".
    const std::string error = path.substr(at + 6);
    const AnalyticsParams serviceParams{{"errorParamValue", error}};
    AnalyticsParams ingestParams{{"ovi.loaded_url", Encoded(url)}};
    // An error during web sign-on switches it off, so that the sign-in restarted below uses the
    // embedded page. Otherwise the embedded sign-in itself failed, and the event says which kind
    // it was.
    if (showSSOInfo()) {
      host().etsWrapper().sendServiceEventWithParams("wur-webSSO-switchToLUMO", serviceParams);
      sendSignInErrorEvent("wur-webSSO-switchToLUMO", "signin", error, ingestParams);
      Log(tarvo::kLogLevelInfo, "got error param in redirect url falling back");
      setShowSSOInfo(false);
    } else {
      host().etsWrapper().sendServiceEventWithParams("wur-LUMO-error", serviceParams);
      ingestParams["event.value"] = social ? "social-lumo" : "lumo";
      sendSignInErrorEvent("wur-LUMO-error", "signin", error, ingestParams);
    }
    host().setCurrentState(START_SIGNIN_WORKFLOW);
    bringApplicationToFront(true);
  } else {
    // A request for the site icon isn't a redirect of the sign-in flow, so it is logged but sends
    // no event.
    if (path != "/favicon.ico") {
      const std::string encoded = Encoded(sign_in_redirect::Loggable(url));
      host().etsWrapper().sendServiceEventWithParams("wur-unidentified-tarvo-redirect",
                                                     {{"loadedUrl", encoded}});
      AnalyticsParams params{{"ovi.loaded_url", encoded}};
      if (!showSSOInfo()) params["event.value"] = social ? "social-lumo" : "lumo";
      sendSignInErrorEvent("wur-unidentified-tarvo-redirect", "signin",
                           "unidentified-tarvo-redirect", params);
    }
    Log(tarvo::kLogLevelInfo, "got tarvo redirect url: %s",
        sign_in_redirect::Loggable(url).c_str());
    // Nothing was acted on; the caller gets the same answer as for a page that isn't at the
    // intercept address.
    return false;
  }
  return true;
}

void ViewMediatorUI::exchangeAuthCode(const std::string& code) {
  // The exchange waits for an answer, so it runs off the main thread and only its result comes
  // back there, where the state changes. The code is copied into the lambda because the caller's
  // string may be gone by the time it runs.
  signInRunner_->runOffMain([this, code] {
    const bool exchanged = host().userProfile().getDeviceTokenFromAuthCode(code);
    signInRunner_->postToMain([this, exchanged] {
      if (exchanged) {
        sendSignInEvent("", "success", "device-token-from-auth-code", "");
        host().setCurrentState(SIGNIN_COMPLETE);
        return;
      }
      host().etsWrapper().sendServiceEvent("wur-webSSO-fetchTokenFromCode-failed");
      sendSignInErrorEvent("wur-webSSO-fetchTokenFromCode-failed", "device-token-from-auth-code",
                           "device-token-from-code-failed");
      Log(tarvo::kLogLevelError, "Unable to fetch device token from authorisation code");
      // Web sign-on is off before the error is handled, so a retry goes to the embedded page. The
      // error handling leaves the main thread again.
      setShowSSOInfo(false);
      signInRunner_->runOffMain([this] { host().handleNetworkError(""); });
    });
  });
}

void ViewMediatorUI::signInPageLoaded() {
  host().setCurrentScreen(LUMO_SCREEN);
  host().etsWrapper().sendServiceEvent("wur-lumo-load-end");
  sendSignInEvent("wur-lumo-load-end", "load-end", "lumo-page", "lumo");
  // The page is ready and reported, but showing it now would put it in front of the quit
  // confirmation.
  if (!host().isQuitConfirmationShown()) showTeskViewOnMainThread();
}
