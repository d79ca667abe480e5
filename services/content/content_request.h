#ifndef SERVICES_CONTENT_CONTENT_REQUEST_H_
#define SERVICES_CONTENT_CONTENT_REQUEST_H_

#include <cstdint>
#include <string>

#include "foundation/http/http_connector_types.h"

class HTTPConnector;

// What the clients of the maker's content services (feature flags, catalogue, onboarding,
// survey, messaging configuration) share.
// Thread safety: no state; any thread.
namespace services {

// The app id and client id the content services know the installer by.
inline constexpr char kAppId[] = "OrvaneInstaller";
inline constexpr char kClientId[] = "OrvaneInstaller_v1_0";
// Every content request may take this long.
inline constexpr int32_t kContentRequestTimeoutSeconds = 60;

// Whether a bearer token may travel to `url`: over TLS, or to this machine (tests).
bool MaySendBearer(const std::string& url);

// Sets "Authorization" to `bearer` unless `url` would carry it in the clear. With
// `sendWhenEmpty`, an empty value is still sent as an empty header.
void AddAuthorization(HTTPHeaderMap& headers, const std::string& url, const std::string& bearer,
                      bool sendWhenEmpty);

// `value` percent-encoded for a path segment or a query value: ASCII letters, digits,
// "-._~" and ":" stay, every other byte is escaped, so the value can neither end the segment
// nor add parameters.
std::string EncodeUrlValue(const std::string& value);

// A request of `method` to the absolute `url`, with the content time-out.
HTTPConnectorRequest ContentRequest(const std::string& method, const std::string& url);

// A request of the home-content service: "x-api-key" and the bearer token (sent also when
// empty), and for a GET the context GUID.
HTTPConnectorRequest HomeContentRequest(const std::string& method, const std::string& url);

// The query the home-content service's GETs end with: locale, installer version, OS version
// with bitness and platform, each encoded.
std::string HomeContentQuery();

// Hands the context's proxy user name and password to the connector.
void ApplyProxyCredentials(HTTPConnector& connector);

// The page message of a content reply: {"data": reply, "error": "false"} for a reply that is
// JSON, else {"data": {}, "error": "true"}; compact, ending in a line feed.
std::string PageMessage(const std::string& replyBody);
std::string ErrorPageMessage();

// Milliseconds since 1970.
int64_t NowMilliseconds();

}  // namespace services

#endif  // SERVICES_CONTENT_CONTENT_REQUEST_H_
