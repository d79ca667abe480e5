#ifndef IDENTITY_CORE_KOR_APP_LIB_IMPL_H_
#define IDENTITY_CORE_KOR_APP_LIB_IMPL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "identity/core/api_status_result.h"
#include "identity/core/kor_api_results.h"
#include "identity/core/kor_records.h"

namespace zelvo::kor::internal {

class InMemoryStorage;

// The process's one implementation of the public interface (see KorAppLib): it checks that the
// library is configured, routes profile requests, hands the rest to KorCommonLib and writes the
// status line of each operation. Configured once by the first SetConfig that succeeds, never
// again unconfigured.
// Thread safety: any thread.
class KorAppLibImpl {
 public:
  static constexpr char kTag[] = "KorAppLib";
  static constexpr char kLibraryVersion[] = "1.22.1.2";

  static KorAppLibImpl& GetInstance();

  APIStatusResult<SetConfigResultInternal> SetConfig(const KorAppLibConfig& config);
  std::error_code SetAppRuntimeConfig(const AppRuntimeConfig& config);
  InMemoryStorage& GetInMemoryStorage();
  APIStatusResult<GetKorProfileResultInternal> GetLatestKorProfile(
      std::unique_ptr<WorkflowResult> pending, int32_t* sequenceNumber, GetProfileType type);
  APIStatusResult<GetPrincipalApiResult> GetPrincipal();
  APIStatusResult<ProcessAuthResultApiResult> ProcessAuthorizationResult(
      const WorkflowResult& result);
  std::error_code SetProxyCredentials(const std::string& user, const std::string& password,
                                      bool saveOnDisk);
  APIStatusResult<GetProxyCredentialsApiResult> GetProxyCredentials();
  APIStatusResult<GetTeskAccessTokenApiResult> TeskAccessToken();
  APIStatusResult<std::string> TeskCachedAccessToken();
  APIStatusResult<GetTeskContinueTokenApiResult> TeskContinueToken(
      const std::string& accessToken, const std::string& targetClientId,
      const std::string& targetScope, const std::string& targetRedirectUri,
      const std::string& targetResponseType);

 private:
  KorAppLibImpl() = default;

  // Opens the session log, whose first line names the log file after the application.
  void StartSessionLog(const KorAppLibConfig& config);

  // One configuration at a time, so that no caller sees the flag before the configuration.
  std::mutex setConfigMutex_;
  std::atomic<bool> configured_{false};
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_KOR_APP_LIB_IMPL_H_
