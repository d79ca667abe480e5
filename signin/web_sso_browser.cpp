/*
 * Opens an address in the browser a key names, and in the default browser when that is not
 * possible. A fixed table links each key to the bundle identifier that the installed check looks
 * for and to the application name that goes into the launch command. WebSSOBrowser adds the
 * configured name, read once, and passes its two overrides on to the free functions of the same
 * names. Each way through openUrlInExternalBrowser() reports itself with its own event name.
 */
#include "signin/web_sso_browser.h"

#include <array>

#include "foundation/http/url_utils.h"
#include "foundation/text/string_utils.h"
#include "foundation/threads/process_utils.h"
#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/neighbours/analytics_events.h"
#include "platform/desktop/installed_browsers.h"
#include "platform/settings/platform_settings.h"

namespace signin {
namespace {

constexpr char kCategory[] = "openUrlInExternalBrowser";

struct SupportedBrowser {
  const char* key;
  const char* bundleIdentifier;
  const char* applicationName;
};

// The keys are in lower case because isBrowserInstalled() looks up the lower-cased name. The 5 has
// to follow the number of rows: a sixth row would not compile, and a row removed without lowering
// it would leave a null key for FindSupportedBrowser() to compare with.
constexpr std::array<SupportedBrowser, 5> kSupportedBrowsers = {{
    {"chrome", "com.google.Chrome", "Google Chrome"},
    {"firefox", "org.mozilla.firefox", "Firefox"},
    {"safari", "com.apple.Safari", "Safari"},
    {"opera", "com.operasoftware.Opera", "Opera"},
    {"seamonkey", "org.mozilla.SeaMonkey", "Seamonkey"},
}};

// Compares exactly, so a caller that wants to accept any case lower-cases first. The result points
// into the constant table and stays valid; null means an unknown key.
const SupportedBrowser* FindSupportedBrowser(const std::string& key) {
  for (const SupportedBrowser& browser : kSupportedBrowsers) {
    if (key == browser.key) return &browser;
  }
  return nullptr;
}

// The command as one text for the log: open -a "<application>" "<url>".
std::string CommandText(const std::vector<std::string>& command) {
  // Relies on the order getBrowserLaunchCommand() builds: the application at index 1, the address
  // last. The tool itself gets the separate arguments, "--" included.
  return "open -a \"" + command[1] + "\" \"" + command.back() + "\"";
}

// Runs the "open" tool and waits for it; its exit status, or -1 when it could not run.
int RunOpenTool(const std::vector<std::string>& command) {
  const auto& tools = platform::GetPlatformSettings().toolPaths;
  const auto tool = tools.find("open");
  // A missing entry counts as a tool that could not run, which sends the caller to its fallback.
  if (tool == tools.end()) return -1;
  int errorCode = 0;
  int exitStatus = 0;
  if (!ProcessUtils::LaunchProcess(tool->second, command, errorCode, true, exitStatus, false,
                                   nullptr)) {
    return -1;
  }
  return exitStatus;
}

// Reports one step twice under the same name, once through each wrapper. The key goes into both,
// as "webSSOBrowser" and as "ovi.browser"; `value` goes only into the second.
void SendEvents(const std::string& name, const std::string& value, const std::string& key) {
  ApplicationContext& context = *ApplicationContext::getInstance();
  context.etsWrapper().sendServiceEventWithParams(name, {{"webSSOBrowser", key}});
  context.ingestWrapper().sendEvent(name, analytics_events::kElevationSSOPII, "render",
                                    "system-browser", value, {{"ovi.browser", key}});
}

}  // namespace

WebSSOBrowser::WebSSOBrowser(std::function<std::string()> readBrowser)
    : readBrowser_(std::move(readBrowser)) {}

void WebSSOBrowser::readOnce() const {
  // Callers that arrive during the first read wait until both strings are set. Nothing writes them
  // afterwards, so the getters copy them without a lock. Should the reader throw, the flag stays
  // unset and the next caller tries again.
  std::call_once(read_, [this] {
    // Calling an empty std::function would throw, so a missing reader is treated as an empty name.
    browser_ = readBrowser_ ? readBrowser_() : "";
    browserLowerCase_ = ToLowerCase(browser_);
  });
}

std::string WebSSOBrowser::browser() const {
  readOnce();
  return browser_;
}

std::string WebSSOBrowser::browserLowerCase() const {
  readOnce();
  return browserLowerCase_;
}

bool WebSSOBrowser::isBrowserInstalled(std::string& reason) {
  // The qualifier is needed: inside the class the plain name finds the member and hides the free
  // function.
  return signin::isBrowserInstalled(*this, reason);
}

bool WebSSOBrowser::openUrlInExternalBrowser(const std::string& browser, const std::string& url) {
  // Without "signin::" this would call the member itself, without end. The browser opened is the
  // one passed in, not the configured one.
  return signin::openUrlInExternalBrowser(browser, url);
}

bool isBrowserInstalled(const WebSSOBrowser& browser, std::string& reason) {
  const SupportedBrowser* supported = FindSupportedBrowser(browser.browserLowerCase());
  if (supported == nullptr) {
    reason = "browser-not-supported";
    return false;
  }
  std::string path;
  // A hit with an empty path still counts as not installed. `reason` is written only when the
  // result is false.
  if (platform::FindBrowserForBundleId(supported->bundleIdentifier, path) && !path.empty()) {
    return true;
  }
  reason = "browser-not-installed";
  return false;
}

bool getBrowserLaunchCommand(const std::string& key, const std::string& url,
                             std::vector<std::string>& command) {
  const SupportedBrowser* supported = FindSupportedBrowser(key);
  if (supported == nullptr) return false;
  // The tool takes everything after "--" as the address, never as an option.
  command = {"-a", supported->applicationName, "--", url};
  return true;
}

bool openUrlInExternalBrowser(const std::string& key, const std::string& url) {
  std::vector<std::string> command;
  if (!getBrowserLaunchCommand(key, url, command)) {
    SendEvents(analytics_events::kWebSSOOpenBrowserUnidentified, "default-system-browser", key);
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "Browser %s unidentified. Opening URL in default browser", key.c_str());
    OpenURLInDefaultBrowser(url, false);
    return true;
  }
  const std::string commandText = CommandText(command);
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Browser identified. Command is %s", commandText.c_str());
  // The address comes from the network: nothing but a web address reaches a browser.
  int status = -1;
  if (platform::IsWebAddress(url)) {
    status = RunOpenTool(command);
  } else {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Refusing to open an address that is not an absolute http or https URL");
  }
  // The status is still -1 when the address was refused, so a refusal, a tool that could not run
  // and a nonzero exit all share the fallback below.
  if (status == 0) {
    SendEvents(analytics_events::kWebSSOOpenBrowserSuccess, "browser", key);
    return true;
  }
  // Sent before the default browser is tried, so these events do not tell whether that one opened.
  SendEvents(analytics_events::kWebSSOOpenBrowserFallback, "system-browser", key);
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                 "Command %s failed with return code %d. Opening URL in default browser",
                 commandText.c_str(), status);
  OpenURLInDefaultBrowser(url, false);
  return true;
}

}  // namespace signin
