#ifndef PLATFORM_PROXY_PROXY_SETTINGS_H_
#define PLATFORM_PROXY_PROXY_SETTINGS_H_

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

// Reads the process environment afresh on every call; shared by every HTTP caller.
ProxySettings ReadProxySettings();
ProxySettings ReadProxySettings(const EnvironmentLookup& lookup);

}  // namespace platform

#endif  // PLATFORM_PROXY_PROXY_SETTINGS_H_
