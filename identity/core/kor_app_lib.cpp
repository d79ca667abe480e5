#include "identity/core/kor_app_lib.h"

#include <utility>

#include "identity/core/kor_app_lib_impl.h"

namespace zelvo::kor {

using internal::KorAppLibImpl;

APIStatusResult<internal::SetConfigResultInternal> KorAppLib::SetConfig(
    const KorAppLibConfig& config) {
  return KorAppLibImpl::GetInstance().SetConfig(config);
}

std::error_code KorAppLib::SetAppRuntimeConfig(const AppRuntimeConfig& config) {
  return KorAppLibImpl::GetInstance().SetAppRuntimeConfig(config);
}

internal::InMemoryStorage& KorAppLib::GetInMemoryStorage() {
  return KorAppLibImpl::GetInstance().GetInMemoryStorage();
}

APIStatusResult<internal::GetKorProfileResultInternal> KorAppLib::GetLatestKorProfile(
    std::unique_ptr<WorkflowResult> pending, int32_t* sequenceNumber,
    const internal::GetProfileType& type) {
  return KorAppLibImpl::GetInstance().GetLatestKorProfile(std::move(pending), sequenceNumber, type);
}

APIStatusResult<GetPrincipalApiResult> KorAppLib::GetPrincipal() {
  return KorAppLibImpl::GetInstance().GetPrincipal();
}

APIStatusResult<ProcessAuthResultApiResult> KorAppLib::ProcessAuthorizationResult(
    const WorkflowResult& result) {
  return KorAppLibImpl::GetInstance().ProcessAuthorizationResult(result);
}

std::error_code KorAppLib::SetProxyCredentials(const std::string& user, const std::string& password,
                                               bool saveOnDisk) {
  return KorAppLibImpl::GetInstance().SetProxyCredentials(user, password, saveOnDisk);
}

APIStatusResult<GetProxyCredentialsApiResult> KorAppLib::GetProxyCredentials() {
  return KorAppLibImpl::GetInstance().GetProxyCredentials();
}

APIStatusResult<GetTeskAccessTokenApiResult> KorAppLib::TeskAccessToken() {
  return KorAppLibImpl::GetInstance().TeskAccessToken();
}

APIStatusResult<std::string> KorAppLib::TeskCachedAccessToken() {
  return KorAppLibImpl::GetInstance().TeskCachedAccessToken();
}

APIStatusResult<GetTeskContinueTokenApiResult> KorAppLib::TeskContinueToken(
    const std::string& accessToken, const std::string& targetClientId,
    const std::string& targetScope, const std::string& targetRedirectUri,
    const std::string& targetResponseType) {
  return KorAppLibImpl::GetInstance().TeskContinueToken(accessToken, targetClientId, targetScope,
                                                        targetRedirectUri, targetResponseType);
}

}  // namespace zelvo::kor
