#ifndef IDENTITY_CORE_KOR_APP_LIB_H_
#define IDENTITY_CORE_KOR_APP_LIB_H_

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "identity/core/api_status_result.h"
#include "identity/core/kor_api_results.h"
#include "identity/core/kor_records.h"

namespace zelvo::kor::internal {
class InMemoryStorage;
}

namespace zelvo::kor {

// The identity library's public face. It holds nothing: every call goes to the process's one
// implementation. Until SetConfig has succeeded the operations answer 2 (Not Configured), the
// profile request 13; SetConfig, SetAppRuntimeConfig, GetInMemoryStorage and the two
// proxy-credential operations always run. Every operation is synchronous, answers a
// KorStatusCode and never throws.
// Thread safety: any thread.
class KorAppLib {
 public:
  // 0 when this call configured the library, 3 when it was configured already.
  APIStatusResult<internal::SetConfigResultInternal> SetConfig(const KorAppLibConfig& config);
  // Replaces the locale and the application's display name and version; always 0.
  std::error_code SetAppRuntimeConfig(const AppRuntimeConfig& config);
  internal::InMemoryStorage& GetInMemoryStorage();

  // The user's profile, or the workflow (sign-in or jump) the user must go through first, by
  // the route `type`. `pending` is the result of the last workflow, if any; `sequenceNumber`
  // (may be null, read as 0) is the caller's profile sequence number.
  APIStatusResult<internal::GetKorProfileResultInternal> GetLatestKorProfile(
      std::unique_ptr<WorkflowResult> pending, int32_t* sequenceNumber,
      const internal::GetProfileType& type);

  APIStatusResult<GetPrincipalApiResult> GetPrincipal();
  // Stores the device token of a finished sign-in workflow as the principal; 236 when the
  // response is not the redirect to the library's intercept address or carries no device token.
  APIStatusResult<ProcessAuthResultApiResult> ProcessAuthorizationResult(
      const WorkflowResult& result);

  // Keeps the pair for the process and, with `saveOnDisk`, in the keychain (an empty user name
  // deletes them there).
  std::error_code SetProxyCredentials(const std::string& user, const std::string& password,
                                      bool saveOnDisk);
  APIStatusResult<GetProxyCredentialsApiResult> GetProxyCredentials();

  // A token exchange for the stored device token with the configured client.
  APIStatusResult<GetTeskAccessTokenApiResult> TeskAccessToken();
  // The access token cached for the stored device token, without asking the identity service.
  // The result always holds a text: the token on status 0, else empty.
  APIStatusResult<std::string> TeskCachedAccessToken();
  // A continue (jump) token for another client; 5 for an empty access token or target client.
  APIStatusResult<GetTeskContinueTokenApiResult> TeskContinueToken(
      const std::string& accessToken, const std::string& targetClientId,
      const std::string& targetScope, const std::string& targetRedirectUri,
      const std::string& targetResponseType);
};

}  // namespace zelvo::kor

#endif  // IDENTITY_CORE_KOR_APP_LIB_H_
