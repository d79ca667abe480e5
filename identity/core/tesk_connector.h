#ifndef IDENTITY_CORE_TESK_CONNECTOR_H_
#define IDENTITY_CORE_TESK_CONNECTOR_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "identity/core/identity_mgt_system_connector.h"
#include "identity/infra/http_request.h"
#include "identity/infra/http_utils.h"

namespace zelvo::kor::internal {

struct TeskExchange;

// The error name of an identity-service error body ({"error": NAME}); empty for an empty body,
// one that is not a JSON object or one whose "error" is not a text.
std::string ParseTESKErrorResponse(const std::string& body);
// The status of an error name, looked up exactly; 39 for any name the table does not hold.
TESKConnectorStatus MapTESKErrorToStatus(const std::string& errorName);
// {"Retry-After" : N} (the JSON writer's default layout) from a "Retry-After" (or
// "retry-after") header holding a decimal number; false, `text` untouched, for none, an HTTP
// date or a number beyond 64 bits.
bool ExtractRetryAfterValueFromTeskResponseHeader(const HttpHeaderList& headers, std::string& text);

// The one connector of the identity service: form-encoded POSTs to the token, profile,
// token-invalidation and jump-token endpoints under the client record's base address, each sent
// synchronously with a 30 s time-out and the stored proxy credentials.
// Thread safety: any thread (see IdentityMgtSystemConnector).
class TESKConnector : public IdentityMgtSystemConnector {
 public:
  static constexpr char kClassTag[] = "TESKConnector";
  static constexpr std::chrono::seconds kRequestTimeout{30};

  // Makes the request of each call; CreateHttpPostRequest unless a test records what is sent.
  using RequestCreator = std::function<std::unique_ptr<HttpRequest>(
      const std::string& url, const HttpHeaderList& headers, const QueryParameterList& query,
      const std::string& body)>;

  explicit TESKConnector(std::unique_ptr<TESKClientConfig> config,
                         RequestCreator createRequest = nullptr);
  ~TESKConnector() override;

  TESKConnectorStatus FetchAccessTokenFromDeviceToken(const std::string& deviceToken,
                                                      const std::string& deviceId,
                                                      std::string& responseJson) override;
  TESKConnectorStatus BuildJumpUrlWorkflow(const std::string& jumpUrl,
                                           const std::string& redirectUri,
                                           std::string& workflowJson) override;
  TESKConnectorStatus GetCachedAccessToken(const std::string& deviceToken,
                                           std::string& accessToken) override;
  TESKConnectorStatus FetchAccessTokenForAuthCode(const std::string& authCode,
                                                  const std::string& refreshToken,
                                                  std::string& responseJson,
                                                  std::string& refreshTokenOut,
                                                  uint64_t& expiry) override;
  TESKConnectorStatus FetchAccessTokenWithJumpWorkflow(const std::string& deviceToken,
                                                       const std::string& deviceId,
                                                       std::string& accessToken,
                                                       std::string& workflowJson) override;
  TESKConnectorStatus FetchTokenResponseWithJumpWorkflow(const std::string& deviceToken,
                                                         const std::string& deviceId,
                                                         TESKTokenResponse& response,
                                                         std::string& workflowJson) override;
  TESKConnectorStatus FetchProfile(const std::string& accessToken,
                                   std::string& profileJson) override;
  TESKConnectorStatus RevokeDeviceToken(const std::string& deviceToken) override;
  void ClearTokenCaches() override;
  TESKConnectorStatus FetchContinueToken(const std::string& accessToken,
                                         const std::string& targetClientId,
                                         const std::string& targetScope,
                                         const std::string& targetRedirectUri,
                                         const std::string& targetResponseType,
                                         std::string& responseJson) override;
  TESKConnectorStatus ParseTESKFetchAccessTokenResponse(const std::string& responseJson,
                                                        TESKTokenResponse& response) override;
  TESKConnectorStatus ParseTESKFetchContinueTokenResponse(const std::string& responseJson,
                                                          std::string& jumpUrl) override;
  const TESKClientConfig* GetClientConfig() override { return config_.get(); }
  std::string GetAuthorizeUrl(const std::string& deviceId) override;
  std::string GetLogoutUrl() override;

  // The three grants, sent as they are; the token caches are left to the callers above.
  TESKConnectorStatus FetchAccessTokenFromRefreshTokenInternal(const std::string& refreshToken,
                                                               std::string& responseJson);
  TESKConnectorStatus FetchAccessTokenFromDeviceTokenInternal(const std::string& deviceToken,
                                                              const std::string& deviceId,
                                                              std::string& responseJson);
  TESKConnectorStatus FetchAccessTokenForAuthCodeInternal(const std::string& authCode,
                                                          std::string& responseJson);

 private:
  // Creates the request (with the stored proxy credentials) and sends it; false when no request
  // object could be made.
  bool Send(const std::string& path, const HttpHeaderList& headers, const std::string& body,
            TeskExchange& exchange);
  // Sends the form and maps the outcome as the device grant, the code grant and the continue
  // token do.
  TESKConnectorStatus SendForm(const char* function, const std::string& path,
                               const HttpHeaderList& headers, const HttpHeaderList& form,
                               std::string& out);
  // The grant's own pairs, then the client's id, secret and scope, then the locale if asked.
  HttpHeaderList GrantForm(HttpHeaderList grant, bool withLocale) const;
  // The body of a form: name=value pairs, values form-encoded, joined by "&".
  static std::string FormBody(const HttpHeaderList& pairs);
  bool HasClientCredentials() const;
  // Slot 0, then the answer's record (`parsed` when it could be read) and, for 18, the jump
  // workflow.
  TESKConnectorStatus FetchTokenAndJump(const std::string& deviceToken, const std::string& deviceId,
                                        TESKTokenResponse& record, bool& parsed,
                                        std::string& workflowJson);

  RequestCreator createRequest_;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_TESK_CONNECTOR_H_
