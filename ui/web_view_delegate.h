#ifndef UI_WEB_VIEW_DELEGATE_H_
#define UI_WEB_VIEW_DELEGATE_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/webview/web_view.h"
#include "ui/html_view_config.h"

// Owns one web view and is its page bridge: the page calls methods of the script object
// ("JSObject") whose calls arrive here, native code calls the page's "messageFromNative"; it
// turns loads, failures and HTTP errors into the config's callbacks and answers proxy
// challenges with the proxy manager's credentials.
//
// The bridge serves only the page the view was created with and the pages beside it (the
// bundle's own file pages), in the top frame; a page-to-native call arrives after the page's
// call has returned, in the order the page made them.
// Thread safety: sendMessageToView and setUrl from any thread; the rest on the main thread,
// where every callback runs.
class WebViewDelegate : public platform::WebViewClient {
 public:
  WebViewDelegate() = default;
  ~WebViewDelegate() override;
  WebViewDelegate(const WebViewDelegate&) = delete;
  WebViewDelegate& operator=(const WebViewDelegate&) = delete;

  // Creates the web view in the config's parent view (the parent's whole area). Loads nothing.
  // Always true.
  bool createWebView(const HTMLViewConfig& config);
  // Always true.
  bool deleteWebView();
  // Issues the load on the main thread and returns once it is issued. True; false only for a
  // text that is not an absolute URL, or without a view.
  bool setUrl(const std::string& url);
  // Queues (name, data) for the page and returns at once. Always true.
  bool sendMessageToView(const std::string& name, const std::string& data);
  void showView();
  void hideView();
  // The view's frame in its parent: origin and size in points, y from the parent's top.
  void ResizeView(double x, double y, double width, double height);
  // Stores the credentials for every view of the process and registers this view.
  void setAuthProxy(const std::string& user, const std::string& password);
  platform::WebView* getWebView() const { return webView.get(); }
  bool debugMode() const { return isDebugMode; }

  // platform::WebViewClient
  void OnScriptCall(const std::string& method, const std::vector<std::string>& args) override;
  void OnLoadFinished(const std::string& url) override;
  void OnLoadFailed(const std::string& mainUrl, const std::string& failingUrl, int code) override;
  void OnHttpError(const std::string& mainUrl, const std::string& responseUrl, int status) override;
  void OnNewWindowRequest(const std::string& url) override;
  std::optional<platform::ProxyCredentials> ProxyCredentialsForChallenge() override;

 private:
  HTMLViewConfig initData;
  std::unique_ptr<platform::WebView> webView;
  bool isDebugMode = false;
};

#endif  // UI_WEB_VIEW_DELEGATE_H_
