/*
 * Builds the identity service's form requests, sends them and turns the transport's results into
 * connector statuses. The device grant, the code grant and the continue token go through SendForm,
 * which runs Send and then RequestOutcome; the refresh grant, the profile call and the revocation
 * call Send directly and read its result in their own ways. Send leaves status, HTTP code, headers
 * and body in a TeskExchange, which is what the mapping steps work from. Endpoint paths, locale,
 * user agent and proxy credentials are asked of KorLibFactory at each call, while the client
 * record stays with the connector. The authorize and logout addresses are only built here, not
 * requested.
 */
#include "identity/core/tesk_connector.h"

#include "identity/core/kor_lib_config.h"
#include "identity/core/kor_lib_factory.h"
#include "identity/core/kor_records.h"
#include "identity/core/tesk_protocol.h"
#include "identity/core/tesk_token_cache.h"
#include "identity/core/zelvo_endpoint_config.h"
#include "identity/infra/http_rest_connector_for_post.h"
#include "identity/infra/logger.h"
#include "identity/infra/text_encoding.h"

namespace zelvo::kor::internal {
namespace {

using namespace tesk;  // NOLINT: the protocol's texts

// Every storage manager of the library is made in this mode.
constexpr int32_t kStorageMode = 1;

// The pointer can be null, so callers test it before they write.
Logger* Log() { return KorLibFactory::GetLogger(TESKConnector::kClassTag); }

// Without a library configuration the text is empty, but the header stays in the lists built from
// it.
std::string UserAgent() {
  const KorLibConfig* config = KorLibFactory::GetConfig();
  return config != nullptr ? config->GetUserAgent() : std::string();
}

// A runtime configuration with an empty locale counts as none. With "fr_FR" set the forms carry
// locale=fr_FR, otherwise kDefaultLocale.
std::string Locale() {
  const AppRuntimeConfig* runtime = KorLibFactory::GetAppRuntimeConfig();
  if (runtime != nullptr && !runtime->GetLocale().empty()) return runtime->GetLocale();
  return kDefaultLocale;
}

// The grants' four headers.
HttpHeaderList GrantHeaders(const TESKClientConfig& config) {
  // Takes the record by reference, so a grant must have passed HasClientCredentials before it
  // writes *config_. The tests compare the headers in this order.
  return {{kContentType, kFormContentType},
          {kClientIdHeader, config.clientId},
          {kConnection, kClose},
          {kUserAgent, UserAgent()}};
}

// The outcome of the device grant, the code grant and the continue token: 429 hands the
// Retry-After text out, 400 the error body; other failures leave `out` alone.
TESKConnectorStatus RequestOutcome(const char* function, const TeskExchange& exchange,
                                   std::string& out) {
  // The transport's status and the HTTP code both have to say 429; the status alone falls through
  // to the general failure at the end.
  if (exchange.status == kHttpRequestTooManyRequests && exchange.httpCode == 429) {
    // The extractor leaves its text alone when it finds no number, so `out` is cleared here, lest
    // old content pass for a delay. A header of 120 gives the JSON text with 120, an HTTP date
    // gives an empty text.
    if (!ExtractRetryAfterValueFromTeskResponseHeader(exchange.headers, out)) out.clear();
    return kTeskTooManyRequests;
  }
  if (exchange.status == kHttpRequestClientError && exchange.httpCode == 400) {
    // The body goes out unread, even when it is not JSON; the error name decides the status alone.
    // {"error":"invalid_grant"} gives that text with kTeskInvalidGrant, an HTML page gives the
    // page with kTeskUnknownError.
    out = exchange.body;
    const std::string error = ParseTESKErrorResponse(exchange.body);
    if (Logger* logger = Log()) {
      logger->Error("", "%s : Got http error 400 with Error response %s", function, error.c_str());
    }
    return MapTESKErrorToStatus(error);
  }
  if (exchange.status == kHttpRequestSuccess) {
    // Another successful code, such as 204, is still kTeskSuccess but leaves `out` as the caller
    // set it, so the status does not tell whether a body was handed out.
    if (exchange.httpCode == 200) out = exchange.body;
    return kTeskSuccess;
  }
  // Here the error name is for the log only. A 401 with {"error":"invalid_token"} becomes
  // kTeskUnauthorized through the transport's status, not through the table of names.
  const std::string error = ParseTESKErrorResponse(exchange.body);
  if (Logger* logger = Log()) {
    logger->Error("", "%s : Http error %d occurred with Error response %s", function,
                  static_cast<int>(exchange.httpCode), error.c_str());
  }
  return TeskStatusOfTransport(exchange.status);
}

void LogMissingRequest(const char* function) {
  if (Logger* logger = Log()) logger->Fatal("", "HttpRequest instance not found in %s", function);
}

}  // namespace

// Maps the transport's numbers one by one; 3 and 4 share the network error. A number without a
// case ends as kTeskOtherFailure, so a new transport status that callers must tell apart needs its
// own case.
TESKConnectorStatus TeskStatusOfTransport(int32_t transportStatus) {
  switch (transportStatus) {
    case 0: return kTeskSuccess;
    case 1: return kTeskMissingInput;
    case 2: return kTeskInvalidUrl;
    case 3:
    case 4: return kTeskNetworkError;
    case 5: return kTeskInternalError;
    case 6: return kTeskTimedOut;
    case 7: return kTeskCancelled;
    case 8: return kTeskProxyAuthenticationRequired;
    case 9: return kTeskUnauthorized;
    case 14: return kTeskTooManyRequests;
    default: return kTeskOtherFailure;
  }
}

// The default nullptr makes an empty std::function, which tests false and is replaced by
// CreateHttpPostRequest, so Send can call createRequest_ without a check. A null `config` is
// accepted; the methods deal with it one by one.
TESKConnector::TESKConnector(std::unique_ptr<TESKClientConfig> config, RequestCreator createRequest)
    : IdentityMgtSystemConnector(std::move(config)),
      createRequest_(createRequest ? std::move(createRequest) : CreateHttpPostRequest) {}

TESKConnector::~TESKConnector() = default;

// A still empty body marks the first pair, which gets no '&'. Only values are encoded, so the
// names must already be fit for a form. The pairs device_id, "dev 1" and prompt, "none" give
// device_id=dev+1&prompt=none.
std::string TESKConnector::FormBody(const HttpHeaderList& pairs) {
  std::string body;
  for (const auto& [name, value] : pairs) {
    if (!body.empty()) body += '&';
    body += name;
    body += '=';
    FormUrlEncode(value.c_str(), body);
  }
  return body;
}

// Has to pass before GrantHeaders(*config_) or GrantForm runs, as both read the client record
// without a null check.
bool TESKConnector::HasClientCredentials() const {
  return config_ != nullptr && !config_->clientId.empty() && !config_->clientSecret.empty() &&
         !config_->scope.empty();
}

bool TESKConnector::Send(const std::string& path, const HttpHeaderList& headers,
                         const std::string& body, TeskExchange& exchange) {
  // Without a client record there is no address to send to.
  const std::string url = config_ != nullptr ? config_->teskServiceUrl + path : std::string();
  // The query list is empty because the parameters travel in the body.
  std::unique_ptr<HttpRequest> request = createRequest_(url, headers, {}, body);
  // False means only that no request object exists, and `exchange` is untouched. A request that
  // was made but failed on its way still returns true, with the failure in exchange.status.
  if (request == nullptr) return false;
  std::string user;
  std::string password;
  // The storage is asked for each request, so proxy credentials saved after the connector was made
  // count from the next call on. If none can be loaded, the request goes out without them.
  const std::unique_ptr<StorageManager> storage = KorLibFactory::CreateStorageManager(kStorageMode);
  if (storage != nullptr &&
      storage->LoadProxyCredentials(user, password) == kSecureStorageSuccess) {
    request->SetProxyCredentials(user, password);
  }
  HttpRestResponseData response;
  exchange.status = request->SendHttpRequestSync(response, kRequestTimeout);
  exchange.httpCode = response.httpCode;
  // Headers and body are moved out, so `response` must not be read after this.
  exchange.headers = std::move(response.headers);
  exchange.body = std::move(response.body);
  return true;
}

TESKConnectorStatus TESKConnector::SendForm(const char* function, const std::string& path,
                                            const HttpHeaderList& headers,
                                            const HttpHeaderList& form, std::string& out) {
  TeskExchange exchange;
  // Without a request there is no outcome to map: the failure is logged under the caller's name
  // and `out` stays as it was.
  if (!Send(path, headers, FormBody(form), exchange)) {
    LogMissingRequest(function);
    return kTeskInternalError;
  }
  return RequestOutcome(function, exchange, out);
}

HttpHeaderList TESKConnector::GrantForm(HttpHeaderList grant, bool withLocale) const {
  // `grant` is the method's own copy, extended in place. The grant's pairs stay in front, so a
  // form starts with grant_type, and the tests hold the whole order fixed.
  grant.insert(grant.end(), {{kClientId, config_->clientId},
                             {kClientSecret, config_->clientSecret},
                             {kScope, config_->scope}});
  if (withLocale) grant.emplace_back(kLocale, Locale());
  return grant;
}

TESKConnectorStatus TESKConnector::FetchAccessTokenFromRefreshTokenInternal(
    const std::string& refreshToken, std::string& responseJson) {
  // Refused before an endpoint is looked up or a request is made, and `responseJson` is not
  // touched.
  if (!HasClientCredentials()) return kTeskMissingInput;
  TeskExchange exchange;
  // Send is called directly because RequestOutcome would turn a 400 with invalid_client into
  // kTeskInvalidClient, where this grant reports kTeskAccessDenied. A request that cannot be made
  // is not logged here, unlike in SendForm.
  if (!Send(KorLibFactory::CreateEndpointConfig()->GetTeskTokenPath(), GrantHeaders(*config_),
            FormBody(
                GrantForm({{kGrantType, kRefreshTokenGrant}, {kRefreshToken, refreshToken}}, true)),
            exchange)) {
    return kTeskInternalError;
  }
  if (exchange.status == kHttpRequestSuccess) {
    if (exchange.httpCode == 200) responseJson = exchange.body;
    return kTeskSuccess;
  }
  // A refused refresh token, whatever the service calls it: the caller falls back on the
  // device token.
  if (exchange.status == kHttpRequestClientError && exchange.httpCode == 400) {
    responseJson = exchange.body;
    return kTeskAccessDenied;
  }
  // The extractor runs inside the condition: with a usable header it has already written
  // `responseJson`, and without one the text is cleared. In both cases the status comes from the
  // line after.
  if (exchange.status == kHttpRequestTooManyRequests && exchange.httpCode == 429 &&
      !ExtractRetryAfterValueFromTeskResponseHeader(exchange.headers, responseJson)) {
    responseJson.clear();
  }
  return TeskStatusOfTransport(exchange.status);
}

TESKConnectorStatus TESKConnector::FetchAccessTokenFromDeviceTokenInternal(
    const std::string& deviceToken, const std::string& deviceId, std::string& responseJson) {
  static constexpr char kFunction[] = "FetchAccessTokenFromDeviceTokenInternal";
  if (!HasClientCredentials()) return kTeskMissingInput;
  // An empty device id is reported as an internal error, not as missing input like absent
  // credentials, and it too is caught before anything is sent.
  if (deviceId.empty()) {
    if (Logger* logger = Log()) logger->Error("", "Device ID not found in %s", kFunction);
    return kTeskInternalError;
  }
  return SendForm(
      kFunction, KorLibFactory::CreateEndpointConfig()->GetTeskTokenPath(), GrantHeaders(*config_),
      GrantForm({{kGrantType, kDeviceGrant}, {kDeviceId, deviceId}, {kDeviceToken, deviceToken}},
                true),
      responseJson);
}

TESKConnectorStatus TESKConnector::FetchAccessTokenForAuthCodeInternal(const std::string& authCode,
                                                                       std::string& responseJson) {
  if (!HasClientCredentials()) return kTeskMissingInput;
  // The one grant that asks GrantForm for no locale pair.
  return SendForm("FetchAccessTokenForAuthCodeInternal",
                  KorLibFactory::CreateEndpointConfig()->GetTeskTokenPath(), GrantHeaders(*config_),
                  GrantForm({{kGrantType, kAuthorizationCodeGrant}, {kCode, authCode}}, false),
                  responseJson);
}

TESKConnectorStatus TESKConnector::FetchProfile(const std::string& accessToken,
                                                std::string& profileJson) {
  static constexpr char kFunction[] = "FetchProfile";
  TeskExchange exchange;
  // The access token alone goes into the form, with no client id or secret, so
  // HasClientCredentials is not asked.
  if (!Send(KorLibFactory::CreateEndpointConfig()->GetTeskProfilePath(),
            {{kContentType, kFormContentType}, {kUserAgent, UserAgent()}},
            FormBody({{kBearerToken, accessToken}}), exchange)) {
    LogMissingRequest(kFunction);
    return kTeskInternalError;
  }
  // Too many requests passes this check so that its body reaches the caller as it came; the grants
  // hand out the Retry-After value instead. A 429 with the body "later" gives "later" and
  // kTeskTooManyRequests.
  if (exchange.status != kHttpRequestSuccess && exchange.status != kHttpRequestTooManyRequests) {
    return TeskStatusOfTransport(exchange.status);
  }
  // Only logs: the body and the transport's status go out whatever the code is.
  if (exchange.httpCode != 200) {
    if (Logger* logger = Log()) logger->Error("", "Http error occurred in %s", kFunction);
  }
  profileJson = exchange.body;
  return TeskStatusOfTransport(exchange.status);
}

TESKConnectorStatus TESKConnector::RevokeDeviceToken(const std::string& deviceToken) {
  static constexpr char kFunction[] = "RevokeDeviceToken";
  // Revoking sends no secret and no scope, so the client id is all that is required of the record.
  if (config_ == nullptr || config_->clientId.empty()) return kTeskMissingInput;
  TeskExchange exchange;
  if (!Send(KorLibFactory::CreateEndpointConfig()->GetTeskInvalidateTokenPath(),
            {{kClientIdHeader, config_->clientId},
             {kContentType, kFormContentType},
             {kUserAgent, UserAgent()}},
            FormBody({{kTokenType, kDeviceTokenType},
                      {kToken, deviceToken},
                      {kClientId, config_->clientId},
                      {kCascading, kAll}}),
            exchange)) {
    LogMissingRequest(kFunction);
    return kTeskInternalError;
  }
  Logger* logger = Log();
  if (exchange.status != kHttpRequestSuccess) {
    if (logger != nullptr) logger->Error("", "Http error occurred in %s", kFunction);
    return TeskStatusOfTransport(exchange.status);
  }
  // Success of the transport is not enough here. A 204, which the grants take as kTeskSuccess, is
  // kTeskOtherFailure for a revocation.
  switch (exchange.httpCode) {
    // The token maps are cleared only once the service has confirmed with 200; after a failed
    // revocation they stay as they are.
    case 200: ClearTokenMaps(); return kTeskSuccess;
    case 407:
      if (logger != nullptr) logger->Error("", "%s : Got http error 407", kFunction);
      return kTeskProxyAuthenticationRequired;
    case 401:
      if (logger != nullptr) logger->Error("", "%s : Got http error 401", kFunction);
      return kTeskUnauthorized;
    default:
      if (logger != nullptr) logger->Error("", "Http error occurred in %s", kFunction);
      return kTeskOtherFailure;
  }
}

TESKConnectorStatus TESKConnector::FetchContinueToken(const std::string& accessToken,
                                                      const std::string& targetClientId,
                                                      const std::string& targetScope,
                                                      const std::string& targetRedirectUri,
                                                      const std::string& targetResponseType,
                                                      std::string& responseJson) {
  if (targetClientId.empty() || accessToken.empty()) return kTeskMissingInput;
  // A missing client record does not stop this call; client_id is then sent with an empty value.
  HttpHeaderList pairs = {{kBearerToken, accessToken},
                          {kTargetClientId, targetClientId},
                          {kClientId, config_ != nullptr ? config_->clientId : std::string()}};
  // Empty optional values are left out with their names, so the form never carries a bare
  // target_scope= or the like.
  if (!targetRedirectUri.empty()) pairs.emplace_back(kTargetRedirectUri, targetRedirectUri);
  if (!targetScope.empty()) pairs.emplace_back(kTargetScope, targetScope);
  if (!targetResponseType.empty()) pairs.emplace_back(kTargetResponseType, targetResponseType);
  pairs.emplace_back(kLocale, Locale());
  // The header names the client the token is for, not this library's.
  return SendForm("FetchContinueToken",
                  KorLibFactory::CreateEndpointConfig()->GetTeskJumpTokenPath(),
                  {{kContentType, kFormContentType},
                   {kClientIdHeader, targetClientId},
                   {kUserAgent, UserAgent()}},
                  pairs, responseJson);
}

// FormBody doubles as the query builder, so values are encoded as in a form. Without a client
// record the result has no host and starts with the authorize path.
std::string TESKConnector::GetAuthorizeUrl(const std::string& deviceId) {
  const std::string clientId = config_ != nullptr ? config_->clientId : std::string();
  const std::string base = config_ != nullptr ? config_->teskServiceUrl : std::string();
  return base + KorLibFactory::CreateEndpointConfig()->GetTeskAuthorizePath() + "?" +
         FormBody({{kClientId, clientId},
                   {kResponseType, kDeviceResponseType},
                   {kDeviceId, deviceId},
                   {kPrompt, kNone}});
}

// redirect_uri is the library's redirect base, read at the time of the call. FormBody encodes it,
// so its "://" appears as %3a%2f%2f; without a library configuration the value is empty.
std::string TESKConnector::GetLogoutUrl() {
  const std::string clientId = config_ != nullptr ? config_->clientId : std::string();
  const std::string base = config_ != nullptr ? config_->teskServiceUrl : std::string();
  const KorLibConfig* libraryConfig = KorLibFactory::GetConfig();
  return base + KorLibFactory::CreateEndpointConfig()->GetTeskLogoutPath() + "?" +
         FormBody({{kClientId, clientId},
                   {kRedirectUri,
                    libraryConfig != nullptr ? libraryConfig->GetRedirectBaseUrl() : std::string()},
                   {kPrompt, kNone}});
}

}  // namespace zelvo::kor::internal
