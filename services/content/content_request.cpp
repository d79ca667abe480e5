/*
 * Requests to the content services are put together here, and their replies wrapped into messages
 * for the page. `HomeContentRequest` builds on `ContentRequest` and adds its headers, with
 * `AddAuthorization` asking `MaySendBearer` before a token is attached. The home-content and proxy
 * functions read the application context on every call, so later changes to it take effect in the
 * next request.
 */
#include "services/content/content_request.h"

#include <chrono>

#include "foundation/http/http_connector.h"
#include "foundation/system/os_facts.h"
#include "foundation/text/json_members.h"
#include "installer/app/application_context.h"
#include "platform/http/url_parts.h"
#include "services/analytics/wrapper_support.h"
#include "services/content/features_data.h"

namespace services {

bool MaySendBearer(const std::string& url) {
  const platform::UrlParts parts = platform::SplitUrl(url);
  return parts.scheme == "https" || platform::IsLoopbackHost(parts.host);
}

void AddAuthorization(HTTPHeaderMap& headers, const std::string& url, const std::string& bearer,
                      bool sendWhenEmpty) {
  // A token refused for this address leaves the headers untouched, even with `sendWhenEmpty`: no
  // empty header takes its place. An empty bearer skips the address check, as it gives nothing
  // away.
  if (!bearer.empty() && !MaySendBearer(url)) return;
  if (!bearer.empty() || sendWhenEmpty) headers["Authorization"] = bearer;
}

std::string EncodeUrlValue(const std::string& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // The byte must be unsigned: as a negative `char`, a value above 0x7F would index outside
  // `kHex`.
  for (const unsigned char c : value) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == ':';
    if (kept) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      // High half first: a space (0x20) becomes "%20" and "/" (0x2F) becomes "%2F". "%" itself
      // becomes "%25", so a value must not be encoded before it gets here.
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    }
  }
  return encoded;
}

HTTPConnectorRequest ContentRequest(const std::string& method, const std::string& url) {
  HTTPConnectorRequest request;
  // The connector joins host, port and path as they stand, so the whole address fits in host.
  request.host = url;
  request.method = method;
  request.timeout = kContentRequestTimeoutSeconds;
  return request;
}

HTTPConnectorRequest HomeContentRequest(const std::string& method, const std::string& url) {
  ApplicationContext& context = *ApplicationContext::getInstance();
  HTTPConnectorRequest request = ContentRequest(method, url);
  request.headers["x-api-key"] = kClientId;
  AddAuthorization(request.headers, url, FeaturesData::getBearerAuthValue(), true);
  // The comparison is exact, so the method has to be given in upper case.
  if (method == "GET") request.headers["x-context-guid"] = context.configXml.getContextGuid();
  return request;
}

std::string HomeContentQuery() {
  const ApplicationContext& context = *ApplicationContext::getInstance();
  std::string osVersion;
  GetOSVersionString(osVersion, true);
  // The text has no leading "?"; the caller supplies the separator.
  return "locale=" + EncodeUrlValue(context.locale) +
         "&productVersion=" + EncodeUrlValue(kInstallerVersion) +
         "&osVersion=" + EncodeUrlValue(osVersion) + "&platform=" + EncodeUrlValue(context.platform);
}

void ApplyProxyCredentials(HTTPConnector& connector) {
  const ApplicationContext& context = *ApplicationContext::getInstance();
  const std::string userName = context.getProxyUsername();
  // Without a user name there is nothing to answer a proxy with.
  if (!userName.empty()) connector.SetProxyCredentials(userName, context.getProxyPassword());
}

std::string PageMessage(const std::string& replyBody) {
  Json::Value data;
  if (!json_members::ParseJson(replyBody, data)) return ErrorPageMessage();
  Json::Value message(Json::objectValue);
  // The flag is a string, not a JSON boolean. A reply of {"a":1} gives
  // {"data":{"a":1},"error":"false"} and a line feed.
  message["error"] = "false";
  message["data"] = data;
  return json_members::WriteCompactJson(message) + "\n";
}

std::string ErrorPageMessage() {
  Json::Value message(Json::objectValue);
  message["error"] = "true";
  // An empty object, so that "data" is present in both kinds of message.
  message["data"] = Json::Value(Json::objectValue);
  return json_members::WriteCompactJson(message) + "\n";
}

int64_t NowMilliseconds() {
  // Wall-clock time, cut to whole milliseconds; it can jump when the system clock is set, so
  // differences between two calls are not reliable durations.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace services
