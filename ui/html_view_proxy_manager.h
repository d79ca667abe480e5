#ifndef UI_HTML_VIEW_PROXY_MANAGER_H_
#define UI_HTML_VIEW_PROXY_MANAGER_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
class WebView;
}

// The proxy credentials of the installer's web views and the set of live views. A process-wide
// singleton that comes with the first registered view and goes with the last one (its
// credentials with it). A registered view answers a proxy's challenge with the stored
// credentials; nothing is ever put on a request in advance.
// Thread safety: the credentials may be read and replaced from any thread; the singleton is made
// and destroyed on the main thread.
class HTMLViewProxyManager {
 public:
  // The singleton, made when there is none.
  static HTMLViewProxyManager* getHTMLViewProxyManagerInstance();
  // Adds the view to the singleton's set (made when needed) unless it is there already.
  static void addWebViewReference(platform::WebView* webView);
  // Removes the view; the singleton goes when its set is then empty. Nothing without one.
  static void removeWebViewReference(platform::WebView* webView);
  // True when the singleton exists and holds the view; then `user` and `password` are copies of
  // the stored credentials.
  static bool credentialsForWebView(platform::WebView* webView, std::string& user,
                                    std::string& password);

  void setProxyCrdentials(const std::string& user, const std::string& password);
  std::string getProxyUsername() const;
  std::string getProxyPassword() const;
  std::vector<platform::WebView*> getWebViewInstances() const;

  HTMLViewProxyManager() = default;
  HTMLViewProxyManager(const HTMLViewProxyManager&) = delete;
  HTMLViewProxyManager& operator=(const HTMLViewProxyManager&) = delete;

 private:
  mutable std::mutex mutex_;
  std::string authProxyUserName;
  std::string authProxyPassword;
  std::vector<platform::WebView*> webViewInstances;
};

#endif  // UI_HTML_VIEW_PROXY_MANAGER_H_
