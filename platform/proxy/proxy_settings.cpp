#include "platform/proxy/proxy_settings.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/elevation/elevation_invoker.h"
#include "platform/files/file_io.h"
#include "platform/files/scoped_fd.h"
#include "platform/http/url_parts.h"

namespace platform {
namespace {

// More than any environment a process starts with (the kernel's limit for arguments and
// environment together is 2 MiB).
constexpr size_t kMaxEnvironmentBytes = 4 << 20;

std::optional<std::string> Variable(const EnvironmentLookup& lookup, const char* lower,
                                    const char* upper) {
  for (const char* name : {lower, upper}) {
    std::optional<std::string> value = lookup(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

int ParsePort(const std::string& text) {
  if (text.empty() || text.size() > 5) return 0;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + (c - '0');
  }
  return port <= 65535 ? port : 0;
}

ProxyServer ParseServer(const std::optional<std::string>& value) {
  ProxyServer server;
  if (!value) return server;
  const std::string text = value->find("://") == std::string::npos ? "http://" + *value : *value;
  const UrlParts parts = SplitUrl(text);
  if (parts.host.empty()) return server;
  server.enabled = true;
  server.host = parts.host;
  server.port = ParsePort(parts.port);
  server.url = parts.scheme + "://" + parts.authority;
  return server;
}

std::vector<std::string> ParseNoProxy(const std::optional<std::string>& value) {
  std::vector<std::string> patterns;
  if (!value) return patterns;
  std::string entry;
  const auto flush = [&] {
    std::string pattern = entry;
    entry.clear();
    if (pattern.starts_with("*.")) pattern.erase(0, 2);
    if (pattern.starts_with('.')) pattern.erase(0, 1);
    if (pattern.empty()) return;
    if (pattern == "*") {
      patterns.push_back(pattern);
      return;
    }
    // Entries may carry a port, or be an IPv6 address with or without brackets; only the
    // host is compared.
    const bool bareIPv6 = pattern.find(':') != pattern.rfind(':') && !pattern.starts_with('[');
    const std::string host = SplitUrl(bareIPv6 ? "x://[" + pattern + "]" : "x://" + pattern).host;
    if (!host.empty()) patterns.push_back(host);
  };
  for (char c : *value) {
    if (c == ',' || c == ' ' || c == '\t') {
      flush();
    } else {
      entry += c;
    }
  }
  flush();
  return patterns;
}

bool Bypassed(const std::vector<std::string>& patterns, const std::string& host) {
  for (const std::string& pattern : patterns) {
    if (pattern == "*" || host == pattern) return true;
    if (host.size() > pattern.size() && host.ends_with(pattern) &&
        host[host.size() - pattern.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ProxySettings::ProxyFor(const std::string& url) const {
  const UrlParts parts = SplitUrl(url);
  const ProxyServer* server = nullptr;
  if (parts.scheme == "http") server = &http;
  if (parts.scheme == "https") server = &https;
  if (server == nullptr || !server->enabled || Bypassed(noProxy, parts.host)) return "";
  return server->url;
}

ProxySettings ReadProxySettings() {
  ProxySettings own = ReadProxySettings([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
  if (own.http.enabled || own.https.enabled) return own;
  const std::optional<ElevationInvoker> invoker = GetElevationInvoker();
  return invoker ? ReadProxySettingsOfProcess(invoker->pid, invoker->uid) : own;
}

ProxySettings ReadProxySettingsOfProcess(pid_t pid, uid_t uid) {
  // The folder's descriptor stays that process's: a reused id cannot slip in between the owner
  // check and the read.
  ScopedFd folder(open(("/proc/" + std::to_string(pid)).c_str(),
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat owner {};
  if (!folder.IsValid() || fstat(folder.Get(), &owner) != 0 || owner.st_uid != uid) return {};
  ScopedFd file(openat(folder.Get(), "environ", O_RDONLY | O_CLOEXEC));
  std::string entries;
  if (!file.IsValid() ||
      ReadWholeDescriptor(file.Get(), kMaxEnvironmentBytes, entries) != FileReadStatus::kOk) {
    return {};
  }
  return ReadProxySettings([&entries](const char* name) -> std::optional<std::string> {
    const std::string prefix = std::string(name) + "=";
    for (size_t start = 0; start < entries.size();) {
      const size_t end = std::min(entries.find('\0', start), entries.size());
      if (entries.compare(start, prefix.size(), prefix) == 0) {
        return entries.substr(start + prefix.size(), end - start - prefix.size());
      }
      start = end + 1;
    }
    return std::nullopt;
  });
}

ProxySettings ReadProxySettings(const EnvironmentLookup& lookup) {
  ProxySettings settings;
  settings.http = ParseServer(Variable(lookup, "http_proxy", "HTTP_PROXY"));
  settings.https = ParseServer(Variable(lookup, "https_proxy", "HTTPS_PROXY"));
  settings.noProxy = ParseNoProxy(Variable(lookup, "no_proxy", "NO_PROXY"));
  return settings;
}

}  // namespace platform
