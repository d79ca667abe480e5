#ifndef PLATFORM_PROXY_PROXY_SETTINGS_H_
#define PLATFORM_PROXY_PROXY_SETTINGS_H_

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProxyServer {
  bool enabled = false;
  std::string url;  // scheme, host and port, never the user information of the setting
  std::string host;
  int port = 0;  // 0 when the setting names no valid port
};

// The machine's proxy settings: the proxy variables of the environment (http_proxy,
// https_proxy, no_proxy; the lower-case form first, the upper-case one when it is unset or
// empty). User names and passwords written into a proxy variable are dropped: proxy
// credentials come from the caller, and the settings never carry a secret into a log line.
struct ProxySettings {
  ProxyServer http;
  ProxyServer https;
  std::vector<std::string> noProxy;  // lower-case host suffixes; "*" bypasses every host

  // The proxy URL for a request URL, or "" for a direct connection.
  std::string ProxyFor(const std::string& url) const;
};

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// Reads the process environment afresh on every call; shared by every HTTP caller. An elevated
// process (see GetElevationInvoker) whose own environment names no proxy takes its invoker's:
// the elevation cleared the environment, but the machine's proxy is still the one its user
// runs with.
ProxySettings ReadProxySettings();
ProxySettings ReadProxySettings(const EnvironmentLookup& lookup);
// The settings of the environment process `pid` started with, when that process is `uid`'s;
// none while it is another user's (the invoker went and its id was taken again).
ProxySettings ReadProxySettingsOfProcess(pid_t pid, uid_t uid);

}  // namespace platform

#endif  // PLATFORM_PROXY_PROXY_SETTINGS_H_
