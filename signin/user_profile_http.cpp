/*
 * Sends a service request through a newly made HTTP connector and returns the connector's result.
 * A request marked as carrying a secret is first checked and refused unless its base address is
 * https or a loopback host.
 */
#include "signin/user_profile_http.h"

#include "foundation/http/http_connector.h"
#include "foundation/text/string_utils.h"
#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"
#include "platform/http/url_parts.h"

namespace signin {
namespace {

constexpr char kCategory[] = "UserProfile";

// Plain http is accepted for a loopback host because that traffic stays on this machine.
bool TravelsSafely(const std::string& url) {
  const platform::UrlParts parts = platform::SplitUrl(url);
  return parts.scheme == "https" || platform::IsLoopbackHost(parts.host);
}

}  // namespace

HTTPConnectorResponse SendServiceRequest(const ServiceRequest& request, std::string& responseBody) {
  // The check comes before the connector exists, so a refused request leaves `responseBody` as the
  // caller passed it.
  if (request.carriesSecret && !TravelsSafely(request.baseUrl)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Refusing to send a token or secret to %s without TLS", request.baseUrl.c_str());
    return kHTTPConnectorInvalidArguments;
  }
  HTTPConnectorRequest message;
  message.host = request.baseUrl;
  message.path = request.path;
  message.method = request.method;
  message.headers = request.headers;
  message.body = request.body;
  message.timeout = request.timeoutSeconds;

  ApplicationContext& context = *ApplicationContext::getInstance();
  HTTPConnector connector;
  if (!request.carriesSecret) connector.SetLogger(context.logger());
  // An empty user name means that no proxy credentials are set on the connector.
  const std::string userName = context.getProxyUsername();
  if (!userName.empty()) connector.SetProxyCredentials(userName, context.getProxyPassword());
  HTTPHeaderMap responseHeaders;
  return connector.SendHTTPRequest(message, responseHeaders, responseBody);
}

// `text` is taken by value because utilURLEncode rewrites its argument in place. An empty result
// can also mean that the text was empty.
std::string Escaped(std::string text) { return StringUtils::utilURLEncode(text) ? text : ""; }

}  // namespace signin
