/*
 * Holds the library's process-wide state and decides whether an operation may run. SetConfig
 * builds the library configuration once under a mutex and then raises an atomic flag; the
 * principal, token and profile operations read that flag without the lock and answer with a
 * failure until it is set, otherwise handing the work to KorCommonLib or, for profiles, to a
 * fetcher made for the request. Runtime configuration, in-memory storage and proxy credentials do
 * not look at the flag.
 */
#include "identity/core/kor_app_lib_impl.h"

#include <utility>

#include "identity/core/kor_common_lib.h"
#include "identity/core/kor_lib_config.h"
#include "identity/core/kor_lib_factory.h"
#include "identity/core/nu_secure_profile_fetcher.h"
#include "identity/infra/file_utils.h"
#include "identity/infra/logger.h"
#include "identity/infra/platform_facts.h"

namespace zelvo::kor::internal {
namespace {

Logger* Log() { return KorLibFactory::GetLogger(KorAppLibImpl::kTag); }

template <typename T>
APIStatusResult<T> NotConfigured() {
  APIStatusResult<T> result;
  result.status = KorStatusCode::kNotConfigured;
  return result;
}

APIStatusResult<GetKorProfileResultInternal> ProfileFailure(KorStatusCode status) {
  APIStatusResult<GetKorProfileResultInternal> result;
  result.status = status;
  // Callers of the profile request get a non-null result even on failure, with the same status in
  // the outer answer and in the inner GetKorProfileResult.
  result.result = std::make_shared<GetKorProfileResultInternal>(
      GetKorProfileResultInternal::kFailedProfileStatus,
      std::make_shared<GetKorProfileResult>(status));
  return result;
}

}  // namespace

KorAppLibImpl& KorAppLibImpl::GetInstance() {
  // C++ initialises a local static once even when several threads arrive together, so the first
  // caller needs no lock.
  static KorAppLibImpl instance;
  return instance;
}

APIStatusResult<SetConfigResultInternal> KorAppLibImpl::SetConfig(const KorAppLibConfig& config) {
  // Two first calls at once would otherwise both see the flag unset and both install a
  // configuration; with the lock the second finds it set and gets kAlreadyConfigured with value 0.
  const std::lock_guard lock(setConfigMutex_);
  APIStatusResult<SetConfigResultInternal> result;
  result.status = KorStatusCode::kSuccess;
  result.result = std::make_shared<SetConfigResultInternal>();
  if (configured_.load()) {
    result.status = KorStatusCode::kAlreadyConfigured;
    if (Logger* logger = Log()) logger->Debug("%s", result.status.message().c_str());
  } else {
    // Comes before the other log calls of this branch because it is the one that gives the logger
    // the application's ID and version.
    StartSessionLog(config);
    InitPlatform();
    const int32_t environment = EnvironmentOfConfiguration(config.Environment);
    std::string osName;
    std::string osVersion;
    GetOSName(osName);
    GetOSVersion(osVersion);
    if (Logger* logger = Log()) {
      logger->Info("%s: OS Name=%s, OS Version=%s", "SetConfig", osName.c_str(), osVersion.c_str());
    }
    KorLibFactory::SetConfig(std::make_unique<KorLibConfig>(
        config.ClientID, config.ClientSecret, config.Scope, config.AppID, config.AppVersion,
        kLibraryVersion, osName, osVersion, environment));
    result.result->value = 1;
    // Set last, once the configuration is installed: a thread that reads true finds it in place,
    // and an exception in the steps above leaves the flag false, so SetConfig can be called again.
    configured_.exchange(true);
    if (Logger* logger = Log()) {
      logger->Info("%s: LibraryVersion=%s, Environment=%d", "SetConfig", kLibraryVersion,
                   environment);
    }
  }
  // The client secret is never logged.
  if (Logger* logger = Log()) {
    // Runs on both paths, so after kAlreadyConfigured these are the values of the rejected call,
    // not those in force.
    logger->Info("%s: ClientID=%s, AppID=%s, AppVersion=%s", "SetConfig", config.ClientID.c_str(),
                 config.AppID.c_str(), config.AppVersion.c_str());
  }
  return result;
}

void KorAppLibImpl::StartSessionLog(const KorAppLibConfig& config) {
  if (Logger* logger = KorLibFactory::GetLogger(kTag, config.AppID, config.AppVersion)) {
    logger->Info("-------- Initializing session logs --------");
  }
}

std::error_code KorAppLibImpl::SetAppRuntimeConfig(const AppRuntimeConfig& config) {
  KorLibFactory::SetAppRuntimeConfig(std::make_unique<AppRuntimeConfig>(config));
  if (Logger* logger = Log()) {
    logger->Info("%s: AppLocale=%s", "SetAppRuntimeConfig", config.GetLocale().c_str());
  }
  return KorStatusCode::kSuccess;
}

InMemoryStorage& KorAppLibImpl::GetInMemoryStorage() { return KorLibFactory::GetInMemoryStorage(); }

APIStatusResult<GetKorProfileResultInternal> KorAppLibImpl::GetLatestKorProfile(
    std::unique_ptr<WorkflowResult> pending, int32_t* sequenceNumber, GetProfileType type) {
  APIStatusResult<GetKorProfileResultInternal> result;
  if (!configured_.load()) {
    // Unlike the principal and token operations, which answer kNotConfigured, the profile request
    // reports kUnhandledError here.
    result = ProfileFailure(KorStatusCode::kUnhandledError);
  } else {
    NUSecureProfileFetcher fetcher;
    std::unique_ptr<ProfileFetchResult> fetched;
    int32_t sequence = sequenceNumber != nullptr ? *sequenceNumber : 0;
    // There is no default case: a `type` outside the three values leaves `fetched` null and ends
    // as kGenericFailure below.
    switch (type) {
      case kGetAuthenticatedProfile:
        fetched = fetcher.GetAuthenticatedProfile(std::move(pending));
        break;
      case kGetDeviceTokenAndProfile:
        fetched = fetcher.GetDeviceTokenAndProfile(std::move(pending), sequence);
        // Only this route changes the caller's number, and only after the fetch has returned; an
        // exception leaves it as it was.
        if (sequenceNumber != nullptr) *sequenceNumber = sequence;
        break;
      case kGetUnauthenticatedProfile:
        fetched = fetcher.GetUnauthenticatedProfile(std::move(pending));
        break;
    }
    if (!fetched) {
      result = ProfileFailure(KorStatusCode::kGenericFailure);
    } else {
      result.status = fetched->status;
      result.result = std::make_shared<GetKorProfileResultInternal>(
          fetched->profileStatus, std::make_shared<GetKorProfileResult>(
                                      fetched->workflow, fetched->profile, fetched->status));
    }
  }
  KorCommonLib::LogApiStatus(kTag, "GetLatestKorProfile", result.status);
  return result;
}

APIStatusResult<GetPrincipalApiResult> KorAppLibImpl::GetPrincipal() {
  // The flag is tested first, so KorCommonLib is not reached from here before the library is
  // configured.
  auto result = configured_.load() ? KorCommonLib::GetInstance().GetPrincipal()
                                   : NotConfigured<GetPrincipalApiResult>();
  KorCommonLib::LogApiStatus(kTag, "GetPrincipal", result.status);
  return result;
}

APIStatusResult<ProcessAuthResultApiResult> KorAppLibImpl::ProcessAuthorizationResult(
    const WorkflowResult& workflowResult) {
  auto result = configured_.load()
                    ? KorCommonLib::GetInstance().ProcessAuthorizationResult(workflowResult)
                    : NotConfigured<ProcessAuthResultApiResult>();
  KorCommonLib::LogApiStatus(kTag, "ProcessAuthorizationResult", result.status);
  return result;
}

std::error_code KorAppLibImpl::SetProxyCredentials(const std::string& user,
                                                   const std::string& password, bool saveOnDisk) {
  return KorCommonLib::GetInstance().SetProxyCredentials(user, password, saveOnDisk);
}

APIStatusResult<GetProxyCredentialsApiResult> KorAppLibImpl::GetProxyCredentials() {
  return KorCommonLib::GetInstance().GetProxyCredentials();
}

APIStatusResult<GetTeskAccessTokenApiResult> KorAppLibImpl::TeskAccessToken() {
  auto result = configured_.load() ? KorCommonLib::GetInstance().TeskAccessToken()
                                   : NotConfigured<GetTeskAccessTokenApiResult>();
  KorCommonLib::LogApiStatus(kTag, "TeskAccessToken", result.status);
  return result;
}

APIStatusResult<std::string> KorAppLibImpl::TeskCachedAccessToken() {
  APIStatusResult<std::string> result = NotConfigured<std::string>();
  // The text is created before the flag is tested, so the caller has one to read on either path;
  // KorCommonLib then fills it in place.
  result.result = std::make_shared<std::string>();
  if (configured_.load()) {
    result.status = KorCommonLib::GetInstance().TeskCachedAccessToken(*result.result);
  }
  return result;
}

APIStatusResult<GetTeskContinueTokenApiResult> KorAppLibImpl::TeskContinueToken(
    const std::string& accessToken, const std::string& targetClientId,
    const std::string& targetScope, const std::string& targetRedirectUri,
    const std::string& targetResponseType) {
  // The arguments go down unchecked, and before configuration even an empty token or client is
  // answered with kNotConfigured.
  auto result = configured_.load() ? KorCommonLib::GetInstance().TeskContinueToken(
                                         accessToken, targetClientId, targetScope,
                                         targetRedirectUri, targetResponseType)
                                   : NotConfigured<GetTeskContinueTokenApiResult>();
  KorCommonLib::LogApiStatus(kTag, "TeskContinueToken", result.status);
  return result;
}

}  // namespace zelvo::kor::internal
