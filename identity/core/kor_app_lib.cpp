/*
 * Forwards each public operation to the one KorAppLibImpl instance and turns an exception thrown
 * below into an ordinary failed answer. Guarded runs the forwarding lambda at once on the caller's
 * thread; if it throws a std::exception, Guarded logs the operation's name and the message, then
 * builds an empty value of the lambda's return type and lets the matching Fail overload put
 * kInternalError in it. GetInMemoryStorage is the one call that goes round Guarded.
 */
#include "identity/core/kor_app_lib.h"

#include <exception>
#include <utility>

#include "identity/core/kor_app_lib_impl.h"
#include "identity/core/kor_lib_factory.h"
#include "identity/core/kor_status_code.h"
#include "identity/infra/logger.h"

namespace zelvo::kor {
namespace {

using internal::KorAppLibImpl;

void Fail(std::error_code& status) { status = KorStatusCode::kInternalError; }

// Leaves `result` null, so a caller must look at the status before following the pointer.
template <typename T>
void Fail(APIStatusResult<T>& result) {
  result.status = KorStatusCode::kInternalError;
}

// Overload resolution prefers this non-template over the template above, so a failed
// TeskCachedAccessToken still carries an empty text rather than a null pointer.
void Fail(APIStatusResult<std::string>& result) {
  result.status = KorStatusCode::kInternalError;
  result.result = std::make_shared<std::string>();
}

// The application's threads call in here: nothing may escape to them, whatever fails below.
template <typename Call>
auto Guarded(const char* operation, Call call) -> decltype(call()) {
  try {
    return call();
  } catch (const std::exception& error) {
    if (internal::Logger* logger = internal::KorLibFactory::GetLogger(KorAppLibImpl::kTag)) {
      logger->Error("", "Exception thrown in %s, %s", operation, error.what());
    }
  }
  // A fresh std::error_code has value 0 and tests false, like success, so Fail has to run before
  // this is returned.
  decltype(call()) failed{};
  Fail(failed);
  return failed;
}

}  // namespace

APIStatusResult<internal::SetConfigResultInternal> KorAppLib::SetConfig(
    const KorAppLibConfig& config) {
  return Guarded("SetConfig", [&] { return KorAppLibImpl::GetInstance().SetConfig(config); });
}

std::error_code KorAppLib::SetAppRuntimeConfig(const AppRuntimeConfig& config) {
  return Guarded("SetAppRuntimeConfig",
                 [&] { return KorAppLibImpl::GetInstance().SetAppRuntimeConfig(config); });
}

internal::InMemoryStorage& KorAppLib::GetInMemoryStorage() {
  // Returns a reference, for which Guarded could not build a failed value, so an exception here
  // would reach the caller.
  return KorAppLibImpl::GetInstance().GetInMemoryStorage();
}

APIStatusResult<internal::GetKorProfileResultInternal> KorAppLib::GetLatestKorProfile(
    std::unique_ptr<WorkflowResult> pending, int32_t* sequenceNumber,
    const internal::GetProfileType& type) {
  // `pending` is captured by reference and moved on inside the lambda, which works because Guarded
  // calls it before returning. After an exception the result pointer is null, unlike the failures
  // the implementation reports itself.
  return Guarded("GetLatestKorProfile", [&] {
    return KorAppLibImpl::GetInstance().GetLatestKorProfile(std::move(pending), sequenceNumber,
                                                            type);
  });
}

APIStatusResult<GetPrincipalApiResult> KorAppLib::GetPrincipal() {
  return Guarded("GetPrincipal", [&] { return KorAppLibImpl::GetInstance().GetPrincipal(); });
}

APIStatusResult<ProcessAuthResultApiResult> KorAppLib::ProcessAuthorizationResult(
    const WorkflowResult& result) {
  return Guarded("ProcessAuthorizationResult",
                 [&] { return KorAppLibImpl::GetInstance().ProcessAuthorizationResult(result); });
}

std::error_code KorAppLib::SetProxyCredentials(const std::string& user, const std::string& password,
                                               bool saveOnDisk) {
  return Guarded("SetProxyCredentials", [&] {
    return KorAppLibImpl::GetInstance().SetProxyCredentials(user, password, saveOnDisk);
  });
}

APIStatusResult<GetProxyCredentialsApiResult> KorAppLib::GetProxyCredentials() {
  return Guarded("GetProxyCredentials",
                 [&] { return KorAppLibImpl::GetInstance().GetProxyCredentials(); });
}

APIStatusResult<GetTeskAccessTokenApiResult> KorAppLib::TeskAccessToken() {
  return Guarded("TeskAccessToken", [&] { return KorAppLibImpl::GetInstance().TeskAccessToken(); });
}

APIStatusResult<std::string> KorAppLib::TeskCachedAccessToken() {
  return Guarded("TeskCachedAccessToken",
                 [&] { return KorAppLibImpl::GetInstance().TeskCachedAccessToken(); });
}

APIStatusResult<GetTeskContinueTokenApiResult> KorAppLib::TeskContinueToken(
    const std::string& accessToken, const std::string& targetClientId,
    const std::string& targetScope, const std::string& targetRedirectUri,
    const std::string& targetResponseType) {
  return Guarded("TeskContinueToken", [&] {
    return KorAppLibImpl::GetInstance().TeskContinueToken(accessToken, targetClientId, targetScope,
                                                          targetRedirectUri, targetResponseType);
  });
}

}  // namespace zelvo::kor
