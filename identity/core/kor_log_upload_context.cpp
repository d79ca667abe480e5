/*
 * Answers the log upload's questions by asking the factory and the public interface anew on each
 * call. The object keeps no data of its own, so separate instances give the same answers and a
 * later configuration takes effect at once. Failures reach the caller as empty texts, status
 * numbers or false.
 */
#include "identity/core/kor_log_upload_context.h"

#include "identity/core/kor_app_lib.h"
#include "identity/core/kor_lib_config.h"
#include "identity/core/kor_lib_factory.h"

namespace zelvo::kor::internal {
namespace {

constexpr int32_t kStorageMode = 1;

// `read` of the configuration, or "" before there is one.
template <typename Read>
std::string FromConfig(Read read) {
  // The pointer is null until a configuration is set, so it is tested before `read` runs. The text
  // is returned by value and does not depend on the configuration afterwards.
  const KorLibConfig* config = KorLibFactory::GetConfig();
  return config != nullptr ? read(*config) : "";
}

}  // namespace

std::string KorLogUploadContext::GetAppId() {
  return FromConfig([](const KorLibConfig& config) { return config.GetAppId(); });
}

std::string KorLogUploadContext::GetAppVersion() {
  return FromConfig([](const KorLibConfig& config) { return config.GetAppVersion(); });
}

std::string KorLogUploadContext::GetClientId() {
  return FromConfig([](const KorLibConfig& config) { return config.GetClientId(); });
}

std::string KorLogUploadContext::GetLogUploadUrl() {
  const auto endpoints = KorLibFactory::CreateEndpointConfig();
  const std::string base = endpoints->GetLogUploadServiceUrl();
  // An empty base stays empty instead of turning into a bare path, which would look like an
  // address.
  return base.empty() ? "" : base + endpoints->GetLogUploadPath();
}

AccessTokenAnswer KorLogUploadContext::TeskCachedAccessToken() {
  const APIStatusResult<std::string> cached = KorAppLib().TeskCachedAccessToken();
  // The result pointer may be null, as it is in a fresh APIStatusResult, so it is tested before it
  // is read. The status goes out as a bare number without its category.
  return {cached.status.value(), cached.result ? *cached.result : ""};
}

AccessTokenAnswer KorLogUploadContext::TeskAccessToken() {
  const APIStatusResult<GetTeskAccessTokenApiResult> fresh = KorAppLib().TeskAccessToken();
  return {fresh.status.value(), fresh.result ? fresh.result->response : ""};
}

bool KorLogUploadContext::LoadProxyCredentials(std::string& user, std::string& password) {
  return KorLibFactory::CreateStorageManager(kStorageMode)->LoadProxyCredentials(user, password) ==
         kSecureStorageSuccess;
}

}  // namespace zelvo::kor::internal
