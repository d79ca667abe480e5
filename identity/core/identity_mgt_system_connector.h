#ifndef IDENTITY_CORE_IDENTITY_MGT_SYSTEM_CONNECTOR_H_
#define IDENTITY_CORE_IDENTITY_MGT_SYSTEM_CONNECTOR_H_

#include <cstdint>
#include <memory>
#include <string>

namespace zelvo::kor::internal {

// The outcome of an identity-service call. 2, 10, 13 to 17, 27, 32 and 33 are numbers of the
// family that the connector never produces; the callers' tables still map them.
enum TESKConnectorStatus : int32_t {
  kTeskSuccess = 0,
  kTeskMissingInput = 1,  // also transport status 1
  kTeskAccessDenied = 3,  // "access_denied", and every 400 to a refresh grant
  kTeskCancelled = 4,
  kTeskInternalError = 5,
  kTeskInvalidUrl = 6,
  kTeskNetworkError = 7,
  kTeskTimedOut = 8,
  kTeskProxyAuthenticationRequired = 9,
  kTeskUnauthorized = 11,
  kTeskParseFailed = 12,
  kTeskJumpUrlRequired = 18,
  kTeskInvalidClient = 19,
  kTeskInvalidGrant = 20,
  kTeskUnauthorizedClient = 21,
  kTeskUnsupportedResponseType = 22,
  kTeskInvalidScope = 23,
  kTeskUnsupportedGrantType = 24,
  kTeskInvalidRequest = 25,
  kTeskBadRequest = 26,
  kTeskAccountTerms = 28,
  kTeskAccountEmailVerification = 29,
  kTeskAccountActionRequired = 30,
  kTeskAccountDisabled = 31,
  kTeskAccountPasswordUpdate = 34,
  kTeskAccountMigrate = 35,
  kTeskAccountAgeConfirmation = 36,
  kTeskAccessDeniedNonT1 = 37,
  kTeskAccessDeniedT1 = 38,
  kTeskUnknownError = 39,  // an error name the table does not hold, or none
  kTeskTooManyRequests = 40,
  kTeskOtherFailure = 41,  // also: nothing cached
};

// The client the connector speaks for. The secret travels in request bodies only; it is never
// logged and never used as a cache key as it stands.
struct TESKClientConfig {
  std::string clientId;
  std::string clientSecret;
  std::string scope;
  std::string teskServiceUrl;  // base address; endpoint paths are appended directly
};

// A token answer of the identity service, members absent from the answer left empty (0).
struct TESKTokenResponse {
  std::string accessToken;
  std::string refreshToken;
  std::string error;
  std::string jumpUrl;
  uint64_t expiresIn = 0;  // milliseconds
  std::string redirectUri;
  std::string userId;
  std::string firstName;
  std::string lastName;
  std::string email;
  std::string countryCode;
  std::string displayName;
  std::string accountType;
};

// The identity library's client of the identity service. Every call is synchronous on the
// caller's thread; out texts are written only where an operation says so.
// Thread safety: any thread; a connector holds nothing mutable, the token caches it shares with
// every other connector of the process lock themselves.
class IdentityMgtSystemConnector {
 public:
  // `config` may be null (no library configuration): every request then reports missing input.
  explicit IdentityMgtSystemConnector(std::unique_ptr<TESKClientConfig> config)
      : config_(std::move(config)) {}
  IdentityMgtSystemConnector(const IdentityMgtSystemConnector&) = delete;
  IdentityMgtSystemConnector& operator=(const IdentityMgtSystemConnector&) = delete;

  // An access token for the device token: the refresh grant with the refresh token kept for it,
  // the device grant when none is kept or it is refused. Always asks the service.
  virtual TESKConnectorStatus FetchAccessTokenFromDeviceToken(const std::string& deviceToken,
                                                              const std::string& deviceId,
                                                              std::string& responseJson) = 0;
  // The embedded-browser workflow that shows `jumpUrl` and intercepts `redirectUri` (the
  // library's default intercept address when empty).
  virtual TESKConnectorStatus BuildJumpUrlWorkflow(const std::string& jumpUrl,
                                                   const std::string& redirectUri,
                                                   std::string& workflowJson) = 0;
  // The unexpired cached access token of the device token; 41 when there is none. Never asks
  // the service.
  virtual TESKConnectorStatus GetCachedAccessToken(const std::string& deviceToken,
                                                   std::string& accessToken) = 0;
  // A token answer for a refresh token (cached while unexpired) or else the authorization code.
  virtual TESKConnectorStatus FetchAccessTokenForAuthCode(const std::string& authCode,
                                                          const std::string& refreshToken,
                                                          std::string& responseJson,
                                                          std::string& refreshTokenOut,
                                                          uint64_t& expiry) = 0;
  // As FetchAccessTokenFromDeviceToken; on 18 `workflowJson` holds the jump workflow.
  virtual TESKConnectorStatus FetchAccessTokenWithJumpWorkflow(const std::string& deviceToken,
                                                               const std::string& deviceId,
                                                               std::string& accessToken,
                                                               std::string& workflowJson) = 0;
  virtual TESKConnectorStatus FetchTokenResponseWithJumpWorkflow(const std::string& deviceToken,
                                                                 const std::string& deviceId,
                                                                 TESKTokenResponse& response,
                                                                 std::string& workflowJson) = 0;
  virtual TESKConnectorStatus FetchProfile(const std::string& accessToken,
                                           std::string& profileJson) = 0;
  // Invalidates the device token and all issued from it; on success empties the token caches.
  virtual TESKConnectorStatus RevokeDeviceToken(const std::string& deviceToken) = 0;
  // Empties the process's token caches.
  virtual void ClearTokenCaches() = 0;
  // A continue token of the signed-in user for another client; empty optional targets are not
  // sent.
  virtual TESKConnectorStatus FetchContinueToken(const std::string& accessToken,
                                                 const std::string& targetClientId,
                                                 const std::string& targetScope,
                                                 const std::string& targetRedirectUri,
                                                 const std::string& targetResponseType,
                                                 std::string& responseJson) = 0;
  virtual TESKConnectorStatus ParseTESKFetchAccessTokenResponse(const std::string& responseJson,
                                                                TESKTokenResponse& response) = 0;
  virtual TESKConnectorStatus ParseTESKFetchContinueTokenResponse(const std::string& responseJson,
                                                                  std::string& jumpUrl) = 0;
  // The held record, null without one; the connector keeps it.
  virtual const TESKClientConfig* GetClientConfig() = 0;
  virtual ~IdentityMgtSystemConnector() = default;
  // The service's sign-in page for a device sign-in of this client, and its logout address.
  virtual std::string GetAuthorizeUrl(const std::string& deviceId) = 0;
  virtual std::string GetLogoutUrl() = 0;

 protected:
  const std::unique_ptr<TESKClientConfig> config_;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_IDENTITY_MGT_SYSTEM_CONNECTOR_H_
