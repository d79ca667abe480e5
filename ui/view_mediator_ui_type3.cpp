// The type-3 window of the UI view mediator (an organisation's own sign-in page in a window of
// its own) and the load-error handling of both sign-in views.
#include <string>

#include "foundation/text/string_utils.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/workflow_types.h"
#include "platform/webview/web_view.h"
#include "platform/window/app_window.h"
#include "ui/app_delegate.h"
#include "ui/sign_in_redirect.h"
#include "ui/view_mediator_ui.h"

namespace {

constexpr char kCategory[] = "ViewMediatorUI";
// Reported by both sign-in views when a load fails with kind 1.
constexpr int32_t kProxyOrConnectionError = 212;
constexpr int kRetryAlert = 2;
// The length of "?device_token=", which comes before the token in the type-3 final address.
constexpr size_t kDeviceTokenQuery = 14;

// Strings go in as c_str(). The temporaries that Loggable returns live until the end of the
// calling statement, which covers the call.
template <typename... Args>
void Log(tarvo::LogLevel level, const char* format, Args... args) {
  LogToInstaller(InstallerLogHook, level, kCategory, format, args...);
}

// Both ends of the range count: -1200 and -1204 match, -1205 does not.
bool IsInsecureConnectionCode(int code) {
  return code == platform::kUrlErrorInsecureConnectionRefused || (code <= -1200 && code >= -1204);
}

}  // namespace

// Prepares what a sign-in view needs apart from its callbacks and texts, which the caller adds.
// The view starts hidden.
HTMLViewConfig ViewMediatorUI::signInViewConfig(platform::ParentView* parent) {
  HTMLViewConfig config;
  config.parentView = parent;
  config.visible = 0;
  // Comes back as the self pointer of the static callbacks, which cast it straight to
  // ViewMediatorUI, so it must be exactly this pointer and outlive the view.
  config.context = this;
  // The final redirect is caught before anything is sent to the intercept's host.
  config.interceptOrigin = host().signInInterceptAddress();
  return config;
}

// Prepares the window and starts the load but does not show the window;
// handleTeskType3LoadComplete does that once an ordinary page has loaded.
void ViewMediatorUI::showTeskType3Window(const std::string& url, const std::string& title) {
  withAppController(
      [title](IAppController& c) {
        if (platform::AppWindow* window = c.teskType3Window()) window->SetTitle(title);
      },
      true);
  // An error of an earlier attempt would otherwise make handleTeskType3LoadComplete ignore every
  // load of this one.
  teskType3ViewInError_ = false;

  HTMLViewConfig config = signInViewConfig(nullptr);
  // Writes into the local config by reference, so it has to be finished before create reads
  // parentView below.
  withAppController([&config](IAppController& c) { config.parentView = c.teskType3MainView(); },
                    true);
  config.loadCompleteCallback = &ViewMediatorUI::OnTeskType3LoadComplete;
  config.errorCallback = &ViewMediatorUI::OnTeskType3Error;
  config.warningCallback = &ViewMediatorUI::OnTeskType3Warning;
  const std::string product = host().productName();
  std::string windowTitle = getLocalizedString("ovi.window.title");
  ReplaceAllOccurrences(windowTitle, "{0}", product);
  // A missing translation leaves the text empty, and the bare product name is used instead.
  config.windowTitle = windowTitle.empty() ? product : windowTitle;
  config.proxyProgressText = getLocalizedString("ovi.error.proxy.connecting");
  // An organisation's password page never loads over clear text.
  config.httpsOnly = true;
  std::string user;
  std::string password;
  // Without a user name the proxy fields keep their defaults, even if a password was found.
  if (host().proxyCredentials(user, password) && !user.empty()) {
    config.proxyUserName = user;
    config.proxyPassword = password;
  }
  // The view of an earlier attempt goes first: its late loads must not reach the watcher.
  teskType3View_.destroy();
  teskType3View_.create(config);
  teskType3View_.setUrl(url);
  // Null when no tester library is loaded. The view is handed over only after it has been created
  // and given its address.
  if (testerRegisterHTMLView() != nullptr) testerRegisterHTMLView()("teskType3", &teskType3View_);
}

// Sorts finished loads into two kinds. A page away from the intercept address is part of the
// sign-in, so the window is shown for the user. A load at the intercept address is the end of it:
// the window is hidden, the token stored and the workflow moved on.
void ViewMediatorUI::handleTeskType3LoadComplete(const std::string& url) {
  Log(tarvo::kLogLevelTrace, "handleTeskType3LoadComplete: %s",
      sign_in_redirect::Loggable(url).c_str());
  if (teskType3ViewInError_) {
    Log(tarvo::kLogLevelWarn,
        "Ignoring handleTeskType3LoadComplete as tesk type3 html view is in error state");
    return;
  }
  const std::optional<std::string> path =
      sign_in_redirect::PathAtIntercept(url, host().signInInterceptAddress());
  if (!path || !path->starts_with("/")) {
    showTeskType3WindowOnMainThread();
    return;
  }
  hideTeskType3WindowOnMainThread();
  // Skips 15 characters, the slash and the 14 of the query name: "/?device_token=abc&x=1" leaves
  // "abc&x=1". A path of 15 characters or fewer gives an empty token.
  const std::string rest = path->size() > 1 + kDeviceTokenQuery
                               ? path->substr(1 + kDeviceTokenQuery)
                               : std::string();
  Log(tarvo::kLogLevelTrace, "got device token");
  // Cuts at the first "&", so "abc&x=1" stores "abc"; with no "&" the whole rest is taken. The
  // token is stored before the state becomes SIGNIN_COMPLETE, so that whatever acts on that state
  // finds it.
  host().userProfile().setDeviceToken(rest.substr(0, rest.find('&')));
  showSpinnerInMainView();
  host().setCurrentScreen(SPINNER_AFTER_LUMO_TYPE3);
  host().setCurrentState(SIGNIN_COMPLETE);
}

// The address is copied into the task, because the caller's reference may be gone by the time it
// runs. The mediator is captured as a plain pointer and must still exist then.
void ViewMediatorUI::handleNetworkErrorOffMain(const std::string& url) {
  signInRunner_->runOffMain([this, url] { host().handleNetworkError(url); });
}

void ViewMediatorUI::OnTeskLoadComplete(const std::string& url, void* self) {
  static_cast<ViewMediatorUI*>(self)->handleLoadComplete(url, false);
}

void ViewMediatorUI::OnTeskError(int kind, const std::string& url, int code, void* self) {
  auto& view = *static_cast<ViewMediatorUI*>(self);
  Log(tarvo::kLogLevelError, "Error in tesk html type: %d url: %s code:%d", kind,
      sign_in_redirect::Loggable(url).c_str(), code);
  // A failed load can still be the final redirect, whose address carries the answer, so it is
  // offered to handleLoadComplete first. If that returns true, or the kind is 0, no error is
  // raised and the view is not marked as failed.
  if (view.handleLoadComplete(url, true) || kind == 0) return;
  view.teskViewInError_ = true;
  if (kind == 1) {
    view.host().handleError(kProxyOrConnectionError, true);
    view.host().setCurrentState(START_SIGNIN_WORKFLOW);
  } else {
    view.handleNetworkErrorOffMain(url);
  }
}

// The failing address gets the same look as in OnTeskError, but the result is dropped: a warning
// neither marks the view as failed nor changes the state.
void ViewMediatorUI::OnTeskWarning(int kind, const std::string& mainUrl,
                                   const std::string& failingUrl, int code, void* self) {
  Log(tarvo::kLogLevelWarn,
      "Warning in tesk html type: Main Url: %s , Error in loading Url: %s type: %d code:%d",
      sign_in_redirect::Loggable(mainUrl).c_str(), sign_in_redirect::Loggable(failingUrl).c_str(),
      kind, code);
  static_cast<ViewMediatorUI*>(self)->handleLoadComplete(failingUrl, true);
}

void ViewMediatorUI::OnTeskType3LoadComplete(const std::string& url, void* self) {
  static_cast<ViewMediatorUI*>(self)->handleTeskType3LoadComplete(url);
}

void ViewMediatorUI::OnTeskType3Error(int kind, const std::string& url, int code, void* self) {
  auto& view = *static_cast<ViewMediatorUI*>(self);
  const std::string loggable = sign_in_redirect::Loggable(url);
  // Returning here leaves teskType3ViewInError_ false, so the next finished load is still handled
  // and sign-in can go on.
  if (kind == 0 || (kind == 2 && code == 401)) {
    Log(tarvo::kLogLevelWarn, "Ignoring error in tesktype3 html type: %d url: %s code:%d", kind,
        loggable.c_str(), code);
    return;
  }
  Log(tarvo::kLogLevelError, "Error in tesktype3 html type: %d url: %s code:%d", kind,
      loggable.c_str(), code);
  // From here on finished loads of this view are ignored until showTeskType3Window clears the flag
  // for a new attempt.
  view.teskType3ViewInError_ = true;
  if (kind == 1) {
    view.host().handleError(kProxyOrConnectionError, true);
    view.host().setCurrentState(START_SIGNIN_WORKFLOW);
  } else if (IsInsecureConnectionCode(code)) {
    Log(tarvo::kLogLevelError, "Error loading insecure url %s", loggable.c_str());
    // The alert gets only the scheme and host, which keeps the path and query of the sign-in
    // address off the screen.
    view.host().showErrorAlert("ovi.error.tesk.insecureUrl", kRetryAlert, std::to_string(code),
                               sign_in_redirect::SchemeAndHost(url));
    // Set before sign-in restarts, so that the next showTeskView picks the polling screen.
    view.setShowSSOInfo(true);
    view.host().setCurrentState(START_SIGNIN_WORKFLOW);
  } else {
    view.handleNetworkErrorOffMain(url);
  }
}

// Only logs, so a failed part of the page leaves the window and the workflow state untouched.
void ViewMediatorUI::OnTeskType3Warning(int kind, const std::string& mainUrl,
                                        const std::string& failingUrl, int code, void*) {
  Log(tarvo::kLogLevelWarn,
      "Warning in tesktype3 html: Main Url: %s , Error in loading Url: %s type: %d code:%d",
      sign_in_redirect::Loggable(mainUrl).c_str(), sign_in_redirect::Loggable(failingUrl).c_str(),
      kind, code);
}
