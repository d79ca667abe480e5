/*
 * Logs each enabled proxy, http before https, or one line saying there is none.
 */
#include "foundation/http/proxy_detection.h"

#include "foundation/logging/logger.h"

namespace {

constexpr char kSubTag[] = "HTTPConnector";

}  // namespace

void LogProxyDetection(const platform::ProxySettings& settings, tarvo::Logger* logger) {
  const auto logServer = [logger](const platform::ProxyServer& server, const char* detected) {
    if (!server.enabled) return false;
    tarvo::LogTo(logger, tarvo::kLogLevelInfo, kSubTag, "%s", detected);
    // An enabled proxy without a host or port still counts as detected; only its address line is
    // left out.
    if (!server.host.empty() && server.port != 0) {
      tarvo::LogTo(logger, tarvo::kLogLevelInfo, kSubTag, "Proxy URL: %s:%d", server.host.c_str(),
                   server.port);
    }
    return true;
  };
  // Both calls run before the test, so finding one proxy does not hide the other.
  const bool http = logServer(settings.http, "Proxy Detected - Direct (http)");
  const bool https = logServer(settings.https, "Proxy Detected - Direct (https)");
  if (!http && !https)
    tarvo::LogTo(logger, tarvo::kLogLevelInfo, kSubTag, "No default proxy present on machine");
}
