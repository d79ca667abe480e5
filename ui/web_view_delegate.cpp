/*
 * Drives one web view for its owner and turns what the view reports into the callbacks of its
 * HTMLViewConfig. createWebView keeps the config in initData and hands this object to the view as
 * its client. Script calls, finished loads, failures and HTTP errors then come back through the
 * client methods, which choose a callback and pass initData.context along. Calls to the view check
 * webView first, so they have no effect on a view that was not created or is already deleted.
 */
#include "ui/web_view_delegate.h"

#include <cmath>

#include "foundation/files/file_utils.h"
#include "foundation/http/url_utils.h"
#include "installer/log/installer_log.h"
#include "platform/window/main_thread.h"
#include "ui/html_view_proxy_manager.h"

namespace {

constexpr char kDeveloperMarker[] = "webview.debug";
constexpr char kFileScheme[] = "file://";

// Only the marker's existence counts, not its content. A failure to find the folder or build the
// path reads as no marker.
bool DeveloperMarkerExists() {
  std::string path;
  return FileUtils::GetFolderPath(FOLDER_LOCAL_ZELVO, path) &&
         FileUtils::AppendPathComponent(path, kDeveloperMarker) && FileUtils::PathExists(path);
}

// The folder of the bundle page a view is created with: the pages the bridge serves.
std::string BridgePagePrefix(const std::string& url) {
  if (url.rfind(kFileScheme, 0) != 0) return "";
  const size_t slash = url.rfind('/');
  return slash < std::char_traits<char>::length(kFileScheme) ? "" : url.substr(0, slash + 1);
}

// The kind passed to the callbacks: 1 when the host could not be connected to, 2 for other
// failures. OnHttpError passes 2 itself.
int KindOf(int code) { return code == platform::kUrlErrorCannotConnectToHost ? 1 : 2; }

// The page's log methods and their levels.
struct PageLogMethod {
  const char* name;
  tarvo::LogLevel level;
};
constexpr PageLogMethod kPageLogMethods[] = {
    {"logError", tarvo::kLogLevelError}, {"logWarn", tarvo::kLogLevelWarn},
    {"logInfo", tarvo::kLogLevelInfo},   {"logDebug", tarvo::kLogLevelDebug},
    {"logTrace", tarvo::kLogLevelTrace},
};

}  // namespace

// The view has this object as its client, so it is destroyed while the members its callbacks use
// still exist.
WebViewDelegate::~WebViewDelegate() { deleteWebView(); }

bool WebViewDelegate::createWebView(const HTMLViewConfig& config) {
  isDebugMode = DeveloperMarkerExists();
  // Stored before the view is made, so a callback from the view already finds its config.
  initData = config;
  platform::WebViewOptions options;
  options.parent = config.parentView;
  options.visible = config.visible != 0;
  options.developerExtras = isDebugMode;
  options.scriptObjectName = config.scriptObjectName;
  options.bridgePagePrefix = BridgePagePrefix(config.url);
  options.nativeToPageFunction = config.nativeToPageFunctionName;
  options.origin = config.baseUrl;
  options.interceptOrigin = config.interceptOrigin;
  options.httpsOnly = config.httpsOnly;
  webView = platform::WebView::Create(options, *this);
  // Must follow Create, because registering with the proxy manager needs the view. If Create gave
  // none, this method still returns true and setUrl later returns false.
  if (webView) setAuthProxy(config.proxyUserName, config.proxyPassword);
  return true;
}

bool WebViewDelegate::deleteWebView() {
  webView.reset();
  return true;
}

bool WebViewDelegate::setUrl(const std::string& url) {
  bool issued = false;
  // The view is tested inside the hop, on the thread that creates and deletes it. The wait keeps
  // the captured locals valid.
  platform::RunOnMainThreadAndWait([&] { issued = webView && webView->LoadUrl(url); });
  return issued;
}

bool WebViewDelegate::sendMessageToView(const std::string& name, const std::string& data) {
  if (webView) webView->SendToPage(name, data);
  return true;
}

void WebViewDelegate::showView() {
  if (webView) webView->SetVisible(true);
}

void WebViewDelegate::hideView() {
  if (webView) webView->SetVisible(false);
}

void WebViewDelegate::ResizeView(double x, double y, double width, double height) {
  if (!webView) return;
  // Each value is rounded separately, halves away from zero: 10.5 becomes 11 and -10.5 becomes
  // -11.
  webView->SetFrame(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                    static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
}

void WebViewDelegate::setAuthProxy(const std::string& user, const std::string& password) {
  HTMLViewProxyManager::getHTMLViewProxyManagerInstance()->setProxyCrdentials(user, password);
  if (webView) HTMLViewProxyManager::addWebViewReference(webView.get());
}

void WebViewDelegate::OnScriptCall(const std::string& method,
                                   const std::vector<std::string>& args) {
  // The page decides how many arguments it sends, so missing ones are read as empty strings.
  const std::string first = args.size() > 0 ? args[0] : "";
  // The configured method is matched before the log names and returns even without a callback, so
  // it is never logged as well.
  if (method == initData.pageToNativeMethodName) {
    if (initData.messageCallback) {
      initData.messageCallback(first, args.size() > 1 ? args[1] : "", initData.context);
    }
    return;
  }
  for (const PageLogMethod& log : kPageLogMethods) {
    // A method that matches no name in the table is ignored.
    if (method != log.name) continue;
    // The page's text is always an argument, never a format.
    InstallerLogHook.function(log.level, InstallerLogHook.module, "JS", "", "", "%s",
                              first.c_str());
    return;
  }
}

void WebViewDelegate::OnLoadFinished(const std::string& url) {
  if (initData.loadCompleteCallback) initData.loadCompleteCallback(url, initData.context);
}

void WebViewDelegate::OnLoadFailed(const std::string& mainUrl, const std::string& failingUrl,
                                   int code) {
  const int kind = KindOf(code);
  const bool bothKnown = !mainUrl.empty() && !failingUrl.empty();
  // Two different URLs mean that a resource of the page failed, which is a warning. Equal URLs
  // mean the page itself failed, which is an error unless the load was cancelled. A warning
  // without a callback is dropped and does not turn into an error.
  if (bothKnown && (mainUrl != failingUrl || code == platform::kUrlErrorCancelled)) {
    if (initData.warningCallback) {
      initData.warningCallback(kind, mainUrl, failingUrl, code, initData.context);
    }
  } else if (!failingUrl.empty() && initData.errorCallback) {
    initData.errorCallback(kind, failingUrl, code, initData.context);
  }
}

void WebViewDelegate::OnHttpError(const std::string& mainUrl, const std::string& responseUrl,
                                  int status) {
  // 400 is dropped along with the lower statuses; 401 is the first one reported.
  if (status < 401) return;
  if (!mainUrl.empty() && !responseUrl.empty() && mainUrl != responseUrl) {
    if (initData.warningCallback) {
      initData.warningCallback(2, mainUrl, responseUrl, status, initData.context);
    }
  } else if (!responseUrl.empty() && initData.errorCallback) {
    initData.errorCallback(2, responseUrl, status, initData.context);
  }
}

void WebViewDelegate::OnNewWindowRequest(const std::string& url) {
  OpenURLInDefaultBrowser(url, false);
}

// An empty result means the proxy manager has no credentials for this view.
std::optional<platform::ProxyCredentials> WebViewDelegate::ProxyCredentialsForChallenge() {
  platform::ProxyCredentials credentials;
  if (!HTMLViewProxyManager::credentialsForWebView(webView.get(), credentials.user,
                                                   credentials.password)) {
    return std::nullopt;
  }
  return credentials;
}
