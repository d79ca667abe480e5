// The user profile's own calls to the identity service, the delegation service and the
// package server, and the extras of the sign-in address.
#include <json/json.h>

#include "foundation/text/json_members.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/version_utils.h"
#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"
#include "platform/desktop/installed_browsers.h"
#include "signin/user_profile.h"
#include "signin/user_profile_http.h"

namespace signin {
namespace {

constexpr char kCategory[] = "UserProfile";
constexpr char kFormContentType[] = "application/x-www-form-urlencoded";
constexpr char kProductParameters[] = "mv=product&mv2=zovc";
constexpr char kWebScope[] =
    "allow_ac_dt_exchange,openid,ZelvoID,orvane,orvane_sdk,read_organizations,sao.ove_private,"
    "additional_info.account_type";

// What joins a parameter to `url`: "?" when it has no "?", nothing when its first "?" ends it,
// "&" otherwise.
std::string QuerySeparator(const std::string& url) {
  const size_t question = url.find('?');
  if (question == std::string::npos) return "?";
  return question + 1 == url.size() ? "" : "&";
}

// What the jump token request says about the web client that the user is sent on to. These values
// go into the target_ fields and are separate from the installer's own client id.
struct JumpTarget {
  std::string clientId;
  std::string scope;
  std::string responseType;
};

// Names compare exactly, including upper and lower case.
JumpTarget JumpTargetNamed(const std::string& name) {
  if (name == "plinth") {
    return {"ZelvoPlinthClient1",
            "ZelvoID,openid,orvane,read_organizations,gnav,additional_info.address.mail_to,"
            "sao.plinth",
            "token"};
  }
  if (name == "ovHome") {
    return {"OVHomeWeb1",
            "ZelvoID,openid,gnav,orvane,read_organizations,orvane_sdk,"
            "additional_info.screen_name,sao.ovprivate,qv_platform",
            "token"};
  }
  // An unknown name gives three empty texts. getJumpUrl does not stop for it: the request goes out
  // with empty target_ fields.
  return {};
}

std::string buildJumpTokenRequestBody(const std::string& accessToken, const JumpTarget& target,
                                      const std::string& baseUrl, const std::string& locale,
                                      const std::string& clientId) {
  const std::string redirect = baseUrl + QuerySeparator(baseUrl) + kProductParameters;
  // The redirect address is escaped once as an address and once more as a form value.
  return "bearer_token=" + Escaped(accessToken) + "&target_client_id=" + Escaped(target.clientId) +
         "&target_redirect_uri=" + Escaped(Escaped(redirect)) +
         "&target_scope=" + Escaped(target.scope) +
         "&target_response_type=" + Escaped(target.responseType) + "&locale=" + Escaped(locale) +
         "&client_id=" + Escaped(clientId);
}

// An empty `url` stays empty, so that getJumpUrl still sees that the reply held no address.
void appendClientIdToJumpUrl(std::string& url, const std::string& clientId) {
  if (!url.empty()) url += QuerySeparator(url) + "client_id=" + clientId;
}

}  // namespace

// `url` must already have a query, because the parameters are joined to it with "&" without
// looking for a "?".
void UserProfile::appendAdditionalLUMOURLParams(std::string& url) const {
  Json::Value state(Json::objectValue);
  state["ac"] = "OVInstaller";
  state["av"] = "2.3.0.17";
  url += "&state=" + Escaped(json_members::WriteCompactJson(state));
  url += "&force_marketing_permission=true";
  const std::string contextId = ApplicationContext::getInstance()->configXml.getContextID();
  if (!contextId.empty()) url += "&ctx_id=" + Escaped(contextId);
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Inside _appendAdditionalLUMOURLParams. Final URL:%s", url.c_str());
}

// Trades the access token for an address that opens the target signed in. The two kinds of failure
// differ for the caller: a failed request sets `jumpUrl` to `baseUrl`, while an unusable reply
// leaves it as it was. Both return false.
bool UserProfile::getJumpUrl(const std::string& baseUrl, const std::string& targetName,
                             const std::string& locale, std::string& jumpUrl) {
  // One copy of the settings serves the whole call, so the client id in the body, in the header
  // and on the final address is the same. `clientId` refers into this copy and must not outlive
  // it.
  const UserProfileSettings settings = read([](const Values& v) { return v.settings; });
  const std::string& clientId = settings.clientId;
  ServiceRequest request;
  request.baseUrl = settings.identityServiceUrl;
  request.body = buildJumpTokenRequestBody(accessToken(), JumpTargetNamed(targetName), baseUrl,
                                           locale, clientId);
  request.method = "POST";
  request.path = "/tesk/jumptoken/v1";
  request.headers = {{"Content-Type", kFormContentType}, {"X-TESK-ClientId", clientId}};
  request.timeoutSeconds = 30;
  // The body holds the access token, so the request must be marked before it is sent.
  request.carriesSecret = true;
  std::string reply;
  const HTTPConnectorResponse result = SendServiceRequest(request, reply);
  if (result != 0) {
    LogToInstaller(
        InstallerLogHook, tarvo::kLogLevelError, kCategory,
        "Calling TESK for jump URL failed. HTTPConnectorResponse is : %d. Opening the base url",
        result);
    jumpUrl = baseUrl;
    return false;
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelDebug, kCategory,
                 "Got response from TESK Jump URL");
  Json::Value root;
  if (!json_members::ParseJson(reply, root)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Parsing json from TESK jump URL failed.");
    return false;
  }
  std::string url;
  // A reply can be valid JSON without being an object, such as an array. The isObject test has to
  // come first because isMember may not be asked of an array or a text.
  if (root.isObject() && root.isMember("jump")) json_members::ValueText(root["jump"], url);
  appendClientIdToJumpUrl(url, clientId);
  // The address is opened in a browser: nothing but a web address is handed on.
  if (url.empty() || !platform::IsWebAddress(url)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "No URL in json from TESK jump URL.");
    return false;
  }
  jumpUrl = url;
  return true;
}

// Asks the delegation service for the two sign-in pages. The outputs stay untouched until a reply
// has been parsed. After that a failure can leave one of them filled and the other empty, so
// callers must go by the return value.
bool UserProfile::getWebSSOUrls(std::string& internalUrl, std::string& externalUrl) {
  const std::string locale = ApplicationContext::getInstance()->locale;
  const UserProfileSettings settings = read([](const Values& v) { return v.settings; });
  ServiceRequest request;
  request.baseUrl = settings.delegationServiceUrl;
  // This query holds client id, redirect address, scope and locale but no token or secret, so
  // carriesSecret keeps its default of false and the connector gets the logger.
  request.path = "/velk/delegation/browser/v1/urls?client_id=" + Escaped(settings.webClientId) +
                 "&redirect_uri=" + Escaped(settings.signInRedirectUrl) +
                 "&scope=" + Escaped(kWebScope) + "&locale=" + Escaped(locale);
  request.method = "GET";
  request.timeoutSeconds = 60;
  std::string reply;
  if (SendServiceRequest(request, reply) != 0) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory, "Failed to get webSSO urls");
    return false;
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Got webSSO url response successfully");
  Json::Value root;
  if (!json_members::ParseJson(reply, root)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Unable to parse webSSO url response");
    return false;
  }
  internalUrl = json_members::MemberText(root, "internal_url");
  externalUrl = json_members::MemberText(root, "external_url");
  // One page loads in our own view, the other in a browser: only web addresses count.
  for (std::string* url : {&internalUrl, &externalUrl}) {
    // Clearing an address makes the emptiness check below fail the call. The loop does not return
    // at the first bad address, so both are checked before they are logged.
    if (!url->empty() && !platform::IsWebAddress(*url)) {
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                     "Ignoring a webSSO url that is not an http or https address");
      url->clear();
    }
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "internal_url is %s and external_url is %s", internalUrl.c_str(),
                 externalUrl.c_str());
  // One usable address is not enough; the call succeeds with both or not at all.
  if (internalUrl.empty() || externalUrl.empty()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory, "webSSO urls empty");
    return false;
  }
  return true;
}

// Exchanges an authorization code for a device token and keeps the token in the profile's values.
// A failed request or a reply that is not JSON returns before the update, so a device token from
// an earlier call survives.
bool UserProfile::getDeviceTokenFromAuthCode(const std::string& code) {
  const std::string deviceId = getDeviceId();
  const UserProfileSettings settings = read([](const Values& v) { return v.settings; });
  ServiceRequest request;
  request.baseUrl = settings.identityServiceUrl;
  // The web client is named here, not the desktop client that getJumpUrl uses. The id in the
  // header, the id in the body and the secret all have to belong to the same client.
  request.headers = {{"X-TESK-ClientId", settings.webClientId}, {"Content-Type", kFormContentType}};
  // Values are escaped one by one, so a code such as "a b&c=d" travels as "a%20b%26c%3Dd" and
  // cannot add a form field.
  request.body = "grant_type=bearer_authorization_code_device&device_id=" + Escaped(deviceId) +
                 "&code=" + Escaped(code) + "&client_id=" + Escaped(settings.webClientId) +
                 "&client_secret=" + Escaped(settings.webClientSecret);
  request.method = "POST";
  request.path = "/tesk/token/v1";
  request.timeoutSeconds = 20;
  request.carriesSecret = true;
  std::string reply;
  const HTTPConnectorResponse result = SendServiceRequest(request, reply);
  if (result != 0) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Failed to get device token from authentication code with error code %d",
                   result);
    return false;
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelDebug, kCategory,
                 "Got device token response successfully");
  Json::Value root;
  if (!json_members::ParseJson(reply, root)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Failed to parse response to get device token");
    return false;
  }
  const std::string token = json_members::MemberText(root, "device_token");
  update([&token](Values& v) { v.deviceToken = token; });
  return true;
}

// Reduces a request to `url` to usable or offline. A server that answers with status 400 or above
// counts as offline too, since SendServiceRequest returns 0 only below 400. On success the two
// error texts are not touched, so a caller that reuses them must clear them itself.
int UserProfile::serverCallForNetworkCheck(const std::string& url, const std::string& method,
                                           std::string& errorCode,
                                           std::string& errorDescription) const {
  ServiceRequest request;
  request.method = method;
  request.baseUrl = url;
  request.headers = {{"User-Agent", GetUserAgentString("OrvaneInstaller")}};
  request.timeoutSeconds = 10;
  std::string reply;
  const HTTPConnectorResponse result = SendServiceRequest(request, reply);
  if (result == 0) return kNetworkUsable;
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                 "serverCallForNetworkCheck request type Failed with errorCode %d", result);
  // The result is handed on as decimal text: a 404 reply gives "404", with the reply's body as the
  // description.
  StringUtils::utilIntToString(result, errorCode);
  errorDescription = reply;
  return kMachineOffline;
}

}  // namespace signin
