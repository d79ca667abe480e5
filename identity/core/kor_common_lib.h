#ifndef IDENTITY_CORE_KOR_COMMON_LIB_H_
#define IDENTITY_CORE_KOR_COMMON_LIB_H_

#include <string>
#include <system_error>

#include "identity/core/api_status_result.h"
#include "identity/core/kor_api_results.h"
#include "identity/core/kor_records.h"

namespace zelvo::kor::internal {

// The public operations that need no profile routing: access and continue tokens for the
// stored device token, the stored principal, storing the device token of a finished sign-in,
// and the proxy credentials. Each makes the objects it needs for the call, maps their statuses
// with the fixed tables and logs. A device token the identity service rejects signs the user
// out on this machine: principal removed, token caches emptied, OS-user item deleted.
// Thread safety: any thread; it keeps nothing between calls.
class KorCommonLib {
 public:
  static KorCommonLib& GetInstance();

  // The status and the token (empty unless the status is 0); 503 when there is no stored
  // device token. Never asks the identity service.
  std::error_code TeskCachedAccessToken(std::string& accessToken);
  // The configured client's token exchange for the stored device token.
  APIStatusResult<GetTeskAccessTokenApiResult> TeskAccessToken();
  // Empty texts take the configuration's client settings.
  APIStatusResult<GetTeskAccessTokenApiResult> TeskAccessTokenInternal(
      const std::string& clientId, const std::string& clientSecret, const std::string& scope);
  APIStatusResult<GetTeskContinueTokenApiResult> TeskContinueToken(
      const std::string& accessToken, const std::string& targetClientId,
      const std::string& targetScope, const std::string& targetRedirectUri,
      const std::string& targetResponseType);
  APIStatusResult<GetPrincipalApiResult> GetPrincipal();
  APIStatusResult<ProcessAuthResultApiResult> ProcessAuthorizationResult(
      const WorkflowResult& result);
  std::error_code SetProxyCredentials(const std::string& user, const std::string& password,
                                      bool saveOnDisk);
  APIStatusResult<GetProxyCredentialsApiResult> GetProxyCredentials();

  // The status line of a public operation under the caller's tag: info on 0, else an error
  // whose id is the status number.
  static void LogApiStatus(const std::string& tag, const std::string& operation,
                           std::error_code status);
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_KOR_COMMON_LIB_H_
