#ifndef UI_HTML_VIEW_CONFIG_H_
#define UI_HTML_VIEW_CONFIG_H_

#include <cstdint>
#include <string>

namespace platform {
class ParentView;
}

// Callbacks of a web view; each gets the config's context as its last argument and runs on the
// main thread.
// kind: 1 when the load could not connect to its host (-1004), else 2; code: the URL-loading
// error code or the HTTP status.
using HTMLViewMessageCallback = void (*)(const std::string& name, const std::string& data,
                                         void* context);
using HTMLViewLoadCompleteCallback = void (*)(const std::string& url, void* context);
using HTMLViewErrorCallback = void (*)(int kind, const std::string& url, int code, void* context);
using HTMLViewWarningCallback = void (*)(int kind, const std::string& mainUrl,
                                         const std::string& failingUrl, int code, void* context);

// How one web view is made; the web-view delegate keeps a copy.
struct HTMLViewConfig {
  platform::ParentView* parentView = nullptr;  // receives the web view; none: no parent
  std::string url;                             // loaded right after creation; empty: nothing
  uint8_t visible = 1;
  // Every view keeps nothing between runs whatever this says: its session is ephemeral.
  uint8_t privateBrowsing = 1;
  void* context = nullptr;
  HTMLViewMessageCallback messageCallback = nullptr;
  HTMLViewLoadCompleteCallback loadCompleteCallback = nullptr;
  HTMLViewErrorCallback errorCallback = nullptr;
  HTMLViewWarningCallback warningCallback = nullptr;
  std::string scriptObjectName = "JSObject";
  std::string pageToNativeMethodName = "messageFromHtml";
  std::string nativeToPageFunctionName = "messageFromNative";
  std::string proxyUserName;
  std::string proxyPassword;
  // Presented as the "Origin" of the view's requests; empty: none.
  std::string baseUrl;
  std::string proxyProgressText = "Connecting to {0}";
  std::string windowTitle = "Zelvo Installer";
  // "scheme://host[:port]": navigations there are not sent but reported as completed loads of
  // their URL (the sign-in redirect watcher reads them). Empty: none.
  std::string interceptOrigin;
  // Navigations to anything but https (and the intercept origin) fail with -1022.
  bool httpsOnly = false;
};

#endif  // UI_HTML_VIEW_CONFIG_H_
