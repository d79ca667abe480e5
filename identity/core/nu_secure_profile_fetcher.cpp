/*
 * Answers a profile request either with a signed-in user's data or with a workflow that the caller
 * shows instead. GetDeviceTokenAndProfile starts from the stored principal and, after a successful
 * token exchange, puts the device token and its identifier into the in-memory session;
 * GetAuthenticatedProfile needs both there, so it works only after they have been set. Both routes
 * share the exchange, which signs the user out when the token is refused, and both build their
 * success in SignedIn. Paths without a usable principal pass through HandBackToSignIn, which
 * decides between the sign-in workflow and an invalid token answer.
 */
#include "identity/core/nu_secure_profile_fetcher.h"

#include <json/json.h>

#include <exception>
#include <utility>

#include "identity/core/device_sign_out.h"
#include "identity/core/kor_lib_config.h"
#include "identity/core/kor_lib_factory.h"
#include "identity/core/kor_status_tables.h"
#include "identity/core/sign_in_workflow.h"
#include "identity/core/tesk_token_cache.h"
#include "identity/infra/in_memory_storage.h"
#include "identity/infra/logger.h"

namespace zelvo::kor::internal {
namespace {

constexpr char kTag[] = "NUSecureProfileFetcher";
constexpr int32_t kStorageMode = 1;
constexpr int32_t kSignedInProfileStatus = 4;
constexpr int32_t kFailed = GetKorProfileResultInternal::kFailedProfileStatus;

Logger* Log() { return KorLibFactory::GetLogger(kTag); }

std::unique_ptr<ProfileFetchResult> Result(KorStatusCode status, int32_t profileStatus,
                                           std::string workflow = "") {
  auto result = std::make_unique<ProfileFetchResult>();
  result->status = status;
  result->profileStatus = profileStatus;
  result->workflow = std::move(workflow);
  return result;
}

void LogConnectorError(const char* format, const char* operation, int32_t connectorStatus) {
  if (Logger* logger = Log()) {
    logger->Error(TeskConnectorStatusText(connectorStatus).c_str(), format, operation);
  }
}

// The user's fields as the profile's JSON object; empty when it cannot be written.
std::string UserInfoOf(const TESKTokenResponse& response) {
  // An exception here costs only the user information: SignedIn still reports success, with an
  // empty string in the profile.
  try {
    Json::Value info(Json::objectValue);
    info["email"] = response.email;
    info["firstName"] = response.firstName;
    info["lastName"] = response.lastName;
    info["displayName"] = response.displayName;
    info["userId"] = response.userId;
    info["countryCode"] = response.countryCode;
    info["accountType"] = response.accountType;
    return Json::writeString(Json::StreamWriterBuilder(), info);
  } catch (const std::exception& error) {
    if (Logger* logger = Log()) {
      logger->Error("", "%s : Could not write the user information: %s", "SignedIn", error.what());
    }
    return "";
  }
}

}  // namespace

WorkflowTrigger GetWorkflowTrigger(const WorkflowResult* result) {
  if (result == nullptr) return kTriggerNone;
  static constexpr std::pair<const char*, WorkflowTrigger> kTriggers[] = {
      {"signout_user", kTriggerSignOutUser},
      {"signout_user_without_confirmation", kTriggerSignOutUserWithoutConfirmation},
      {"signin_user", kTriggerSignInUser},
      {"device_token_removed", kTriggerDeviceTokenRemoved},
      {"device_token_invalidated", kTriggerDeviceTokenInvalidated},
      {"device_token_changed", kTriggerDeviceTokenChanged},
      {"device_token_added", kTriggerDeviceTokenAdded},
  };
  // Whole ids are compared, so "signout_user" does not catch "signout_user_without_confirmation",
  // which begins the same.
  for (const auto& [id, trigger] : kTriggers) {
    if (result->GetId() == id) return trigger;
  }
  return kTriggerNone;
}

NUSecureProfileFetcher::NUSecureProfileFetcher()
    : NUSecureProfileFetcher(std::make_unique<ProfileFetcherDependencies>(
          ProfileFetcherDependencies{KorLibFactory::CreatePrincipalManager(),
                                     KorLibFactory::CreateTESKConnector("", "", "")})) {}

// `dependencies` and both pointers in it must be set, since the routing dereferences them without
// a test.
NUSecureProfileFetcher::NUSecureProfileFetcher(
    std::unique_ptr<ProfileFetcherDependencies> dependencies)
    : dependencies_(std::move(dependencies)) {}

NUSecureProfileFetcher::~NUSecureProfileFetcher() = default;

TESKConnectorStatus NUSecureProfileFetcher::ExchangeDeviceTokenForTokenResponse(
    const std::string& deviceToken, const std::string& identifier, TESKTokenResponse& response,
    std::string& workflow) {
  IdentityMgtSystemConnector& connector = *dependencies_->connector;
  const TESKConnectorStatus status =
      connector.FetchTokenResponseWithJumpWorkflow(deviceToken, identifier, response, workflow);
  // Only these two statuses count as a refusal of the token. A proxy or server error says nothing
  // about it, so the stored principal stays and a later request can try again. The status is
  // returned unchanged, as the two routes answer the same refusal differently.
  if (status == kTeskAccessDenied || status == kTeskAccountPasswordUpdate) {
    SignOutRejectedDevice(*dependencies_->principalManager, connector);
  }
  return status;
}

// An empty `workflow` is the one sign of failure: it stays empty when the configuration or its
// endpoints are missing, when the device id or intercept URL is empty, or when the builder writes
// nothing. A missing runtime configuration only leaves the locale empty.
std::unique_ptr<ProfileFetchResult> NUSecureProfileFetcher::GetUnauthenticatedProfile(
    std::unique_ptr<WorkflowResult> /*pending*/) {
  const KorLibConfig* config = KorLibFactory::GetConfig();
  const AppRuntimeConfig* runtime = KorLibFactory::GetAppRuntimeConfig();
  std::string workflow;
  if (config != nullptr && config->GetEndpointConfig() != nullptr) {
    const SignInWorkflowRequest request{
        .teskServiceUrl = config->GetTeskServiceUrl(),
        .authorizePath = config->GetEndpointConfig()->GetTeskAuthorizePath(),
        .clientId = config->GetClientId(),
        .deviceId = KorLibFactory::GetIdentifierForTESKInteraction(false),
        .interceptUrl = config->GetRedirectBaseUrl(),
        .locale = runtime != nullptr ? runtime->GetLocale() : "",
    };
    if (!request.deviceId.empty() && !request.interceptUrl.empty()) {
      BuildSignInWorkflow(request, workflow);
    }
  }
  if (workflow.empty()) {
    if (Logger* logger = Log()) {
      logger->Error("", "%s : The sign-in workflow could not be made", "GetUnauthenticatedProfile");
    }
    return Result(KorStatusCode::kErrorFetchingLumoWorkflow, kFailed);
  }
  return Result(KorStatusCode::kWorkflowRequired, 0, std::move(workflow));
}

std::unique_ptr<ProfileFetchResult> NUSecureProfileFetcher::GetDeviceTokenAndProfile(
    std::unique_ptr<WorkflowResult> pending, int32_t& sequenceNumber) {
  PrincipalMgrOperationStatus fetched = kPrincipalMgrSuccess;
  const std::unique_ptr<UserPrincipalEntity> principal =
      dependencies_->principalManager->FetchPrincipal(fetched);
  // The broken entry is cleaned up, or the next request would stumble over it again; a missing one
  // leaves nothing to remove.
  if (fetched == kPrincipalMgrUnreadable) {
    return HandBackToSignIn("principal could not be parsed", true, std::move(pending),
                            sequenceNumber);
  }
  if (fetched == kPrincipalMgrNotFound) {
    return HandBackToSignIn("principal not found", false, std::move(pending), sequenceNumber);
  }
  // Any other storage failure, or success without an object, ends here without clean-up or sign-in
  // workflow, because the principal may still be intact.
  if (fetched != kPrincipalMgrSuccess || !principal) {
    if (Logger* logger = Log()) {
      logger->Error(PrincipalMgrOperationStatusText(fetched).c_str(),
                    "%s : Could not read principal from storage", "GetDeviceTokenAndProfile");
    }
    return Result(KorStatusCode::kProfileFromStoredPrincipalFailed, kFailed);
  }

  const std::string& deviceToken = principal->GetDeviceToken();
  const std::string identifier = KorLibFactory::GetIdentifierForTESKInteraction(false);
  TESKTokenResponse response;
  std::string workflow;
  const TESKConnectorStatus status =
      ExchangeDeviceTokenForTokenResponse(deviceToken, identifier, response, workflow);
  switch (status) {
    case kTeskSuccess: {
      InMemoryStorage& session = KorLibFactory::GetInMemoryStorage();
      session.SetTokenUserGuid(response.userId);
      // Later requests of this session take the authenticated route.
      session.SetDeviceToken(deviceToken);
      // GetAuthenticatedProfile turns the request away when either the token or this identifier is
      // empty, so the two are set together.
      session.SetDeviceTokenIdentifier(identifier);
      return SignedIn(response);
    }
    case kTeskAccessDenied:
      return HandBackToSignIn("Device token could not be exchanged", true, std::move(pending),
                              sequenceNumber);
    case kTeskProxyAuthenticationRequired:
      LogConnectorError("%s : Access token fetch gave a proxy error", "GetDeviceTokenAndProfile",
                        status);
      return Result(KorStatusCode::kProxyAuthenticationRequired, kFailed);
    // Not a failure: the service wants the user to visit a page first, so the profile status is 0
    // and the workflow goes along. The routing table turns connector status 18 into 317.
    case kTeskJumpUrlRequired:
      if (Logger* logger = Log()) {
        logger->Info("%s : Access token fetch yielded TESK workflow", "GetDeviceTokenAndProfile");
      }
      return Result(ConnectorStatusToKorStatusCode(status), 0, std::move(workflow));
    // Password update (34) ends here too. The exchange has already signed the user out, so this
    // request fails and a following one finds no principal.
    default:
      LogConnectorError("%s : Access token fetch failed", "GetDeviceTokenAndProfile", status);
      return Result(KorStatusCode::kProfileFromStoredPrincipalFailed, kFailed);
  }
}

std::unique_ptr<ProfileFetchResult> NUSecureProfileFetcher::HandBackToSignIn(
    const char* reason, bool cleanUp, std::unique_ptr<WorkflowResult> pending,
    int32_t sequenceNumber) {
  // Comes before the sequence test, so a rejected principal is removed even when the caller gets
  // no sign-in workflow.
  if (cleanUp) SignOutRejectedDevice(*dependencies_->principalManager, *dependencies_->connector);
  // With no usable principal, request 3 with "signout_user" or no result gets kInvalidDeviceToken;
  // request 3 with "signin_user" gets the workflow, and so does request 0 whatever its result.
  if (sequenceNumber != 0 && GetWorkflowTrigger(pending.get()) != kTriggerSignInUser) {
    if (Logger* logger = Log()) {
      logger->Error("", "%s : %s inform Controller", "operator()", reason);
    }
    return Result(KorStatusCode::kInvalidDeviceToken, kFailed);
  }
  if (Logger* logger = Log(); logger != nullptr && sequenceNumber != 0) {
    logger->Info("%s : SignIn triggered - Routed to Unauthenticated call to get LUMO (%s)",
                 "operator()", reason);
  } else if (logger != nullptr) {
    logger->Info("%s : Routed to Unauthenticated call to get LUMO (%s)", "operator()", reason);
  }
  return GetUnauthenticatedProfile(std::move(pending));
}

std::unique_ptr<ProfileFetchResult> NUSecureProfileFetcher::GetAuthenticatedProfile(
    std::unique_ptr<WorkflowResult> /*pending*/) {
  PrincipalMgrOperationStatus fetched = kPrincipalMgrSuccess;
  // The principal itself is dropped and only the status counts: a session token is not used once
  // the stored principal is gone or unreadable.
  dependencies_->principalManager->FetchPrincipal(fetched);
  const InMemoryStorage& session = KorLibFactory::GetInMemoryStorage();
  const std::string deviceToken = session.GetDeviceToken();
  const std::string identifier = session.GetDeviceTokenIdentifier();
  if (deviceToken.empty() || fetched != kPrincipalMgrSuccess || identifier.empty()) {
    return Result(KorStatusCode::kInvalidDeviceToken, kFailed);
  }

  TESKTokenResponse response;
  std::string accessToken;
  // The access token is not used, only the fact that one is cached; the profile comes from the
  // JSON kept with it. If either step fails, the exchange below takes over.
  if (dependencies_->connector->GetCachedAccessToken(deviceToken, accessToken) == kTeskSuccess &&
      CachedTokenResponse(deviceToken, response)) {
    return SignedIn(response);
  }
  std::string workflow;
  const TESKConnectorStatus status =
      ExchangeDeviceTokenForTokenResponse(deviceToken, identifier, response, workflow);
  switch (status) {
    case kTeskSuccess:
      return SignedIn(response);
    // By now the exchange has signed the user out. Unlike the first request's route, this one does
    // not fall back to the sign-in workflow itself.
    case kTeskAccessDenied:
    case kTeskAccountPasswordUpdate:
      LogConnectorError("%s : Access token generated was not approved by TESK, inform Controller",
                        "GetAuthenticatedProfile", status);
      return Result(KorStatusCode::kInvalidDeviceToken, kFailed);
    case kTeskJumpUrlRequired:
      if (Logger* logger = Log()) {
        logger->Info("%s : Access token fetch yielded TESK workflow", "GetAuthenticatedProfile");
      }
      return Result(ConnectorStatusToKorStatusCode(status), 0, std::move(workflow));
    default:
      LogConnectorError("%s : Access token could not be generated ", "GetAuthenticatedProfile",
                        status);
      // Keeps the causes apart through the table: a proxy error (9) gives 103, a server error (41)
      // gives 214.
      return Result(ConnectorStatusToKorStatusCode(status), kFailed);
  }
}

// Follows two maps: device token to refresh token, then refresh token to the access token's JSON,
// which is parsed into `response`. The expiry is fetched but not judged here, so
// GetCachedAccessToken has to be asked first. A gap anywhere, or JSON that does not parse, is a
// miss.
bool NUSecureProfileFetcher::CachedTokenResponse(const std::string& deviceToken,
                                                 TESKTokenResponse& response) {
  IdentityMgtSystemConnector& connector = *dependencies_->connector;
  const TESKClientConfig* client = connector.GetClientConfig();
  if (client == nullptr) return false;
  std::string refreshToken;
  GetRefreshTokenFromMap(*client, deviceToken, refreshToken);
  if (refreshToken.empty()) return false;
  std::string accessToken;
  uint64_t expiry = 0;
  std::string json;
  GetAccessTokenFromMap(refreshToken, accessToken, expiry, json);
  return !json.empty() &&
         connector.ParseTESKFetchAccessTokenResponse(json, response) == kTeskSuccess;
}

std::unique_ptr<ProfileFetchResult> NUSecureProfileFetcher::SignedIn(
    const TESKTokenResponse& response) {
  auto result = Result(KorStatusCode::kSuccess, kSignedInProfileStatus);
  result->profile.SetUserInfo(UserInfoOf(response));
  return result;
}

}  // namespace zelvo::kor::internal
