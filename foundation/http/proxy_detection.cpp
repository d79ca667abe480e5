#include "foundation/http/proxy_detection.h"

#include "foundation/http/http_log.h"

void LogProxyDetection(const platform::ProxySettings& settings, tarvo::Logger* logger) {
  const auto logServer = [logger](const platform::ProxyServer& server, const char* detected) {
    if (!server.enabled) return false;
    HTTPLog(logger, tarvo::kLogLevelInfo, "%s", detected);
    if (!server.host.empty() && server.port != 0) {
      HTTPLog(logger, tarvo::kLogLevelInfo, "Proxy URL: %s:%d", server.host.c_str(), server.port);
    }
    return true;
  };
  const bool http = logServer(settings.http, "Proxy Detected - Direct (http)");
  const bool https = logServer(settings.https, "Proxy Detected - Direct (https)");
  if (!http && !https) HTTPLog(logger, tarvo::kLogLevelInfo, "No default proxy present on machine");
}
