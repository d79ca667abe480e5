#ifndef PLATFORM_WEBVIEW_WEB_VIEW_H_
#define PLATFORM_WEBVIEW_WEB_VIEW_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class ParentView;

// Codes of failed loads, as the URL-loading system numbers them.
inline constexpr int kUrlErrorUnknown = -1;
inline constexpr int kUrlErrorCancelled = -999;
inline constexpr int kUrlErrorTimedOut = -1001;
inline constexpr int kUrlErrorCannotFindHost = -1003;
inline constexpr int kUrlErrorCannotConnectToHost = -1004;
inline constexpr int kUrlErrorInsecureConnectionRefused = -1022;
inline constexpr int kUrlErrorServerCertificateUntrusted = -1202;

struct WebViewOptions {
  ParentView* parent = nullptr;  // none: the view is created without a parent
  bool visible = true;
  bool developerExtras = false;  // context menu with the inspector; otherwise no context menu

  // The page bridge, when `scriptObjectName` is not empty: the top frame of a page whose URL
  // begins with `bridgePagePrefix` gets a script object of that name, injected before the
  // page's own scripts; any method called on it reaches OnScriptCall with its arguments as
  // texts. Frames, other pages and other views cannot post to the bridge.
  std::string scriptObjectName;
  std::string bridgePagePrefix;
  // The page function that SendToPage calls with (name, data).
  std::string nativeToPageFunction = "messageFromNative";

  // Presented as the "Origin" of every http and https request of the view that has none, or
  // that has a file page's origin ("file:..." or "null"); empty: requests are left alone.
  std::string origin;
  // "scheme://host[:port]": a navigation to exactly that origin (redirects included) is not
  // sent; it is reported through OnLoadFinished with its URL. Empty: none.
  std::string interceptOrigin;
  // Navigations to anything but https (and the intercept origin) are refused and reported as
  // failed with kUrlErrorInsecureConnectionRefused.
  bool httpsOnly = false;
};

// The web views paint their flat 2-D pages on the processor, without compositing through GL
// (which, without a graphics card, runs a software GL renderer with a thread per core in the
// application and its web processes). It sets the process environment, which the toolkit reads
// and the web processes inherit: call it before any other thread starts. A value the
// environment already holds is kept.
void UseProcessorRendering();

// From now on the sessions of new web views accept every cookie, third-party ones included (the
// sign-in pages set theirs from other sites); before, they refuse third-party cookies. Any
// thread.
void AcceptAllCookies();

struct ProxyCredentials {
  std::string user;
  std::string password;
};

// What a web view reports. Every call comes on the main thread.
class WebViewClient {
 public:
  virtual ~WebViewClient() = default;
  // The bridged page called `method` on the script object; missing arguments are not padded.
  virtual void OnScriptCall(const std::string& method, const std::vector<std::string>& args) = 0;
  // A page load completed in the top frame, or a navigation to the intercept origin was taken.
  virtual void OnLoadFinished(const std::string& url) = 0;
  // A load failed with a URL-loading code: `mainUrl` is the page's, `failingUrl` that of the
  // failed load (the same for the page itself).
  virtual void OnLoadFailed(const std::string& mainUrl, const std::string& failingUrl,
                            int code) = 0;
  // An HTTP response with a status of 400 or more arrived for `responseUrl`.
  virtual void OnHttpError(const std::string& mainUrl, const std::string& responseUrl,
                           int status) = 0;
  // The page asked for a new window; the view stays as it is.
  virtual void OnNewWindowRequest(const std::string& url) = 0;
  // The credentials for a proxy that asks for them, or none.
  virtual std::optional<ProxyCredentials> ProxyCredentialsForChallenge() = 0;
};

// One web view: an isolated web process in the toolkit's sandbox, in a session that keeps
// nothing (no cache, no cookies or credentials beyond the view's life), reaching the network
// through the machine's proxy settings. A proxy challenge is answered once with the client's
// credentials; a repeated one, or one without credentials, fails the load as
// kUrlErrorCannotConnectToHost. Server challenges are never answered. New windows are never
// opened, nothing can be dragged out of the view or dropped on it, and downloads are refused.
// A view created hidden makes its session and web process only when it first loads or shows.
// Thread safety: main thread only, except SendToPage.
class WebView {
 public:
  // Null when the toolkit is not initialised (see InitMainThread).
  static std::unique_ptr<WebView> Create(const WebViewOptions& options, WebViewClient& client);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Starts loading; false for a text that is not an absolute URL.
  bool LoadUrl(const std::string& url);
  // Queues a call of the page's native-to-page function with (name, data), both made valid
  // UTF-8, behind every earlier message; a page without the function drops it. Any thread;
  // returns at once; messages still queued when the view goes are dropped.
  void SendToPage(const std::string& name, const std::string& data);
  void SetVisible(bool visible);
  // Origin and size in points, y from the top of the parent.
  void SetFrame(int x, int y, int width, int height);
  // The current frame: x, y, width, height. It follows the parent's size changes: the view
  // grows and shrinks with it.
  std::vector<int> Frame() const;
  // The URL of the page shown or being loaded; empty before the first load.
  std::string Url() const;

  class Core;
  explicit WebView(std::shared_ptr<Core> core);
  Core& core() { return *core_; }

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace platform

#endif  // PLATFORM_WEBVIEW_WEB_VIEW_H_
