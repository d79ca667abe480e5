#ifndef SIGNIN_WEB_SSO_BROWSER_H_
#define SIGNIN_WEB_SSO_BROWSER_H_

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "installer/workflow/neighbours/user_profile.h"

namespace signin {

// The browser that web single sign-on opens its external sign-in address in: the configuration
// value "browser", read when it is first asked for (the configuration is loaded by then) and
// kept for the rest of the run. The application context owns the one instance.
// Thread safety: any thread.
class WebSSOBrowser : public ::WebSSOBrowser {
 public:
  // `readBrowser` gives the configuration value.
  explicit WebSSOBrowser(std::function<std::string()> readBrowser);

  std::string browser() const override;
  // The same, lower-cased.
  std::string browserLowerCase() const;
  bool isBrowserInstalled(std::string& reason) override;
  bool openUrlInExternalBrowser(const std::string& browser, const std::string& url) override;

 private:
  void readOnce() const;

  const std::function<std::string()> readBrowser_;
  mutable std::once_flag read_;
  mutable std::string browser_;
  mutable std::string browserLowerCase_;
};

// True when the browser of the settings is one the installer can name and is installed here;
// otherwise false with `reason` "browser-not-supported" or "browser-not-installed". The name
// is compared lower-cased.
bool isBrowserInstalled(const WebSSOBrowser& browser, std::string& reason);

// The arguments of the "open" tool that open `url` in the browser `key` names ("chrome",
// "firefox", "safari", "opera", "seamonkey", compared exactly): "-a", the application name,
// "--" and the URL. False, with `command` unchanged, for any other key.
bool getBrowserLaunchCommand(const std::string& key, const std::string& url,
                             std::vector<std::string>& command);

// Opens `url` with the "open" tool of the platform settings in the browser `key` names and
// waits for the tool to end; when the key is unknown, the tool fails or the URL is not an
// absolute http or https address, falls back to the default browser (which refuses such a URL
// too). Sends the analytics events of each way through the application context's wrappers.
// Always true.
bool openUrlInExternalBrowser(const std::string& key, const std::string& url);

}  // namespace signin

#endif  // SIGNIN_WEB_SSO_BROWSER_H_
