/*
 * Carries out the token, principal and proxy-credential operations by joining short-lived objects
 * from KorLibFactory: a principal manager or storage manager for what is stored, and a connector
 * for the identity service. A typical call reads the stored device token, passes it to the
 * connector, maps the connector's status to a public one and logs the outcome.
 * ProcessAuthorizationResult fills the store that the token calls later read, and a refused device
 * token empties it again. Whether a failed call returns an empty result object or a null one
 * differs between the operations, so callers must look at the status first.
 */
#include "identity/core/kor_common_lib.h"

#include <exception>
#include <memory>

#include "identity/core/device_sign_out.h"
#include "identity/core/identity_mgt_system_connector.h"
#include "identity/core/kor_lib_config.h"
#include "identity/core/kor_lib_factory.h"
#include "identity/core/kor_status_tables.h"
#include "identity/core/redirect_base_match.h"
#include "identity/core/user_principal_manager.h"
#include "identity/infra/http_utils.h"
#include "identity/infra/logger.h"

namespace zelvo::kor::internal {
namespace {

constexpr char kTag[] = "KorCommonLib";
// Passed to every CreateStorageManager call here, so what one operation saves another looks up
// under the same mode.
constexpr int32_t kStorageMode = 1;

// Callers test the pointer; without a logger the line is dropped and the operation's result stays
// the same.
Logger* Log(const char* tag = kTag) { return KorLibFactory::GetLogger(tag); }

void LogReturned(const char* operation, std::error_code status) {
  if (Logger* logger = Log()) {
    logger->Info("%s - returned with KorStatusCode:%d", operation, status.value());
  }
}

// Logs the storage status beside the public one because the mapping loses detail. A missing proxy
// item gives "SecureStorageStatus:8 & KorStatusCode:242".
void LogStorageOutcome(const char* operation, int32_t storageStatus, std::error_code status) {
  if (Logger* logger = Log()) {
    logger->Info("%s - returned with : %s & %s", operation,
                 SecureStorageStatusText(storageStatus).c_str(),
                 KorStatusCodeText(status.value()).c_str());
  }
}

// The format must hold exactly one %s, which takes the operation name. The status number becomes
// the id of the error line.
void LogConnectorError(const char* format, const char* operation, std::error_code status) {
  if (Logger* logger = Log()) {
    logger->Error(std::to_string(status.value()).c_str(), format, operation);
  }
}

// The stored principal's device token; empty when there is none.
std::string StoredDeviceToken(IUserPrincipalMgr& principals) {
  // This status is not passed on, so a failed read and an absent principal look the same to the
  // caller: both give an empty token.
  PrincipalMgrOperationStatus status = kPrincipalMgrSuccess;
  const std::unique_ptr<UserPrincipalEntity> principal = principals.FetchPrincipal(status);
  return principal ? principal->GetDeviceToken() : "";
}

}  // namespace

// The local static is built on first use, and the language makes that safe when several threads
// arrive at once.
KorCommonLib& KorCommonLib::GetInstance() {
  static KorCommonLib instance;
  return instance;
}

std::error_code KorCommonLib::TeskCachedAccessToken(std::string& accessToken) {
  // These two starting values are the answer when no device token is stored: no connector is made,
  // and the log line shows kTeskOtherFailure as 41.
  std::error_code status = KorStatusCode::kGenericFailure;
  int32_t connectorStatus = kTeskOtherFailure;
  // Clears whatever the caller's string held, so an old token cannot pass for the answer when the
  // lookup fails.
  accessToken.clear();
  const std::string deviceToken = StoredDeviceToken(*KorLibFactory::CreatePrincipalManager());
  if (!deviceToken.empty()) {
    const auto connector = KorLibFactory::CreateTESKConnector("", "", "");
    connectorStatus = connector->GetCachedAccessToken(deviceToken, accessToken);
    status = ConnectorStatusToApiStatus(connectorStatus);
    // An error_code tests true when its number is not 0, so this branch runs on failure only.
    if (status) {
      LogConnectorError("%s Error in fetching Cached Access Token", "TeskCachedAccessToken",
                        status);
    }
  }
  if (Logger* logger = Log()) {
    logger->Info("%s - Cached access token fetch status: %s", "TeskCachedAccessToken",
                 TeskConnectorStatusText(connectorStatus).c_str());
  }
  return status;
}

APIStatusResult<GetTeskAccessTokenApiResult> KorCommonLib::TeskAccessToken() {
  return TeskAccessTokenInternal("", "", "");
}

APIStatusResult<GetTeskAccessTokenApiResult> KorCommonLib::TeskAccessTokenInternal(
    const std::string& clientId, const std::string& clientSecret, const std::string& scope) {
  const auto principals = KorLibFactory::CreatePrincipalManager();
  const auto connector = KorLibFactory::CreateTESKConnector(scope, clientId, clientSecret);
  // Stays in force if either the principal manager or the connector could not be created.
  std::error_code status = KorStatusCode::kInternalError;
  std::string response;
  if (principals && connector) {
    PrincipalMgrOperationStatus fetched = kPrincipalMgrSuccess;
    const std::unique_ptr<UserPrincipalEntity> principal = principals->FetchPrincipal(fetched);
    status = PrincipalStatusToKorStatusCode(fetched, PrincipalOperation::kFetch);
    if (fetched == kPrincipalMgrSuccess && principal && !principal->GetDeviceToken().empty()) {
      const TESKConnectorStatus connectorStatus = connector->FetchAccessTokenFromDeviceToken(
          principal->GetDeviceToken(), KorLibFactory::GetIdentifierForTESKInteraction(false),
          response);
      status = ConnectorStatusToApiStatus(connectorStatus);
      // Every status but success is logged as an error, including the two whose response is kept
      // further down.
      if (connectorStatus != kTeskSuccess) {
        LogConnectorError("%s Error in fetching Access Token", "TeskAccessTokenInternal", status);
      }
    }
    // The service refused the device token for good (password changed, access denied).
    if (status == KorStatusCode::kTeskPasswordChanged ||
        status == KorStatusCode::kTeskAccessDenied) {
      // The outcome of the sign-out replaces the refusal, so the caller does not see
      // kTeskPasswordChanged or kTeskAccessDenied when it goes through. It gets
      // kInvalidDeviceToken instead, and the next call finds no principal and answers
      // kPrincipalNotFound.
      status = PrincipalStatusToKorStatusCode(SignOutRejectedDevice(*principals, *connector),
                                              PrincipalOperation::kRemoval);
    }
  }
  // A required jump URL and too many requests are failures whose response the caller still needs.
  // For any other failure the text is dropped, so that it cannot be taken for a token response.
  if (status != KorStatusCode::kSuccess && status != KorStatusCode::kTeskJumpUrlRequired &&
      status != KorStatusCode::kTeskTooManyRequests) {
    response.clear();
  }
  APIStatusResult<GetTeskAccessTokenApiResult> result;
  result.status = status;
  // Created on every path, so a failed call carries an empty response, not a null result as in
  // TeskContinueToken.
  result.result = std::make_shared<GetTeskAccessTokenApiResult>();
  result.result->response = std::move(response);
  LogReturned("TeskAccessTokenInternal", status);
  return result;
}

APIStatusResult<GetTeskContinueTokenApiResult> KorCommonLib::TeskContinueToken(
    const std::string& accessToken, const std::string& targetClientId,
    const std::string& targetScope, const std::string& targetRedirectUri,
    const std::string& targetResponseType) {
  APIStatusResult<GetTeskContinueTokenApiResult> result;
  // Remains the answer when the access token or the target client is empty; then no connector is
  // made and no request sent. The other three texts may be empty.
  result.status = KorStatusCode::kInvalidParam;
  if (!accessToken.empty() && !targetClientId.empty()) {
    std::string response;
    const auto connector = KorLibFactory::CreateTESKConnector("", "", "");
    const TESKConnectorStatus connectorStatus = connector->FetchContinueToken(
        accessToken, targetClientId, targetScope, targetRedirectUri, targetResponseType, response);
    result.status = ConnectorStatusToApiStatus(connectorStatus);
    if (connectorStatus != kTeskSuccess) {
      LogConnectorError("%s Error in fetching Continue Token", "TeskContinueToken", result.status);
    }
    // Other failures leave the result null. Too many requests keeps its response because that
    // carries the Retry-After text.
    if (result.status == KorStatusCode::kSuccess ||
        result.status == KorStatusCode::kTeskTooManyRequests) {
      result.result = std::make_shared<GetTeskContinueTokenApiResult>();
      result.result->response = std::move(response);
    }
  }
  LogReturned("TeskContinueToken", result.status);
  return result;
}

APIStatusResult<GetPrincipalApiResult> KorCommonLib::GetPrincipal() {
  APIStatusResult<GetPrincipalApiResult> result;
  const auto principals = KorLibFactory::CreatePrincipalManager();
  PrincipalMgrOperationStatus fetched = kPrincipalMgrSuccess;
  const std::unique_ptr<UserPrincipalEntity> principal = principals->FetchPrincipal(fetched);
  result.status = PrincipalStatusToKorStatusCode(fetched, PrincipalOperation::kFetch);
  // Only a missing principal leaves the result null. Any other fetch failure returns an object
  // whose fields were not filled in.
  if (result.status != KorStatusCode::kPrincipalNotFound) {
    result.result = std::make_shared<GetPrincipalApiResult>();
    if (fetched == kPrincipalMgrSuccess && principal && !principal->GetDeviceToken().empty()) {
      result.result->identifier = principal->GetIdentifier();
      result.result->deviceToken = principal->GetDeviceToken();
      result.result->userId = principal->GetUserId();
    }
  }
  LogReturned("GetPrincipal", result.status);
  return result;
}

APIStatusResult<ProcessAuthResultApiResult> KorCommonLib::ProcessAuthorizationResult(
    const WorkflowResult& workflowResult) {
  APIStatusResult<ProcessAuthResultApiResult> result;
  result.status = KorStatusCode::kSuccess;
  // Made before the try block, so the parsing and exception paths return a result object too.
  result.result = std::make_shared<ProcessAuthResultApiResult>();
  try {
    const KorLibConfig* config = KorLibFactory::GetConfig();
    const std::string base = config != nullptr ? config->GetRedirectBaseUrl() : "";
    const std::string& response = workflowResult.GetResponse();
    std::string deviceToken;
    // Only the redirect to our own intercept address may carry the device token to keep.
    if (!IsRedirectToBase(response, base) ||
        ExtractDeviceTokenFromUrl(response, deviceToken) != 0) {
      // Reached for a foreign address and also for our own address without a device token, such as
      // one ending in "?error=access_denied". Nothing has been saved at this point.
      result.status = KorStatusCode::kParsingError;
    } else {
      const PrincipalMgrOperationStatus saved =
          KorLibFactory::CreatePrincipalManager()->SavePrincipal(
              deviceToken, KorLibFactory::GetIdentifierForTESKInteraction(true));
      // The outcome of this save does not enter the status, which speaks for the principal alone.
      if (const auto storage = KorLibFactory::CreateStorageManager(kStorageMode)) {
        storage->SaveUserOSInfo(KorLibFactory::GetUserDeviceId());
      }
      result.status = PrincipalStatusToKorStatusCode(saved, PrincipalOperation::kSave);
    }
  } catch (const std::exception& error) {
    if (Logger* logger = Log()) {
      // The id is empty because an exception brings no status number with it.
      logger->Error("", "Exception thrown in %s, %s", "ProcessAuthorizationResult", error.what());
    }
    result.status = KorStatusCode::kInternalError;
  }
  LogReturned("ProcessAuthorizationResult", result.status);
  return result;
}

std::error_code KorCommonLib::SetProxyCredentials(const std::string& user,
                                                  const std::string& password, bool saveOnDisk) {
  const SecureStorageStatus saved = KorLibFactory::CreateStorageManager(kStorageMode)
                                        ->SaveProxyCredentials(user, password, saveOnDisk);
  const std::error_code status = SecureStorageStatusToKorStatusCode(saved);
  // Only the two statuses are logged, never the user name or password.
  LogStorageOutcome("SetProxyCredentials", saved, status);
  return status;
}

APIStatusResult<GetProxyCredentialsApiResult> KorCommonLib::GetProxyCredentials() {
  APIStatusResult<GetProxyCredentialsApiResult> result;
  std::string user;
  std::string password;
  const SecureStorageStatus loaded =
      KorLibFactory::CreateStorageManager(kStorageMode)->LoadProxyCredentials(user, password);
  if (loaded == kSecureStorageSuccess) {
    // Building the result allocates memory and can throw; the caller then gets kRuntimeError and a
    // null result.
    try {
      result.result = std::make_shared<GetProxyCredentialsApiResult>(
          GetProxyCredentialsApiResult{std::move(user), std::move(password)});
      result.status = KorStatusCode::kSuccess;
    } catch (const std::exception&) {
      result.status = KorStatusCode::kRuntimeError;
    }
  } else {
    // A missing item has its own status, so a caller can tell credentials that were never saved
    // from a failed read. All other storage failures become kGenericFailure.
    result.status = loaded == kSecureStorageItemNotFound ? KorStatusCode::kStorageDataNotFound
                                                         : KorStatusCode::kGenericFailure;
  }
  LogStorageOutcome("GetProxyCredentials", loaded, result.status);
  return result;
}

void KorCommonLib::LogApiStatus(const std::string& tag, const std::string& operation,
                                std::error_code status) {
  Logger* logger = KorLibFactory::GetLogger(tag);
  if (logger == nullptr) return;
  // The text comes from the error category: kNotConfigured for GetPrincipal is logged as
  // "GetPrincipal Status: Not Configured".
  const std::string message = status.message();
  if (status.value() == 0) {
    logger->Info("%s Status: %s", operation.c_str(), message.c_str());
  } else {
    logger->Error(std::to_string(status.value()).c_str(), "%s Status: %s", operation.c_str(),
                  message.c_str());
  }
}

}  // namespace zelvo::kor::internal
