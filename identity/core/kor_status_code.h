#ifndef IDENTITY_CORE_KOR_STATUS_CODE_H_
#define IDENTITY_CORE_KOR_STATUS_CODE_H_

#include <cstdint>
#include <string>
#include <system_error>

namespace zelvo::kor {

// The outcome of every public operation of the identity library, carried in a std::error_code
// of its own category. Groups: 0-13 the public interface, 101-109 network and HTTP, 201-255
// the library (principal, token, workflows, storage), 301-324 the identity service's errors,
// 401-408 profile states, 501-504 internal failures and the user's abort.
enum class KorStatusCode : int32_t {
  kSuccess = 0,
  kProfileResultPending = 1,
  kNotConfigured = 2,
  kAlreadyConfigured = 3,
  kNotImplemented = 4,
  kInvalidParam = 5,
  kInvalidKorConfig = 6,
  kInvalidNotificationId = 7,
  kInvalidApplicationId = 8,
  kInvalidApplicationVersion = 9,
  kInvalidProfileStatus = 10,
  kSignInNotAvailable = 11,
  kFeatureNotAvailable = 12,
  kUnhandledError = 13,
  kInvalidUrl = 101,
  kNetworkError = 102,
  kProxyAuthenticationRequired = 103,
  kUnauthorisedServerCall = 104,
  kHttpRequestCancelled = 105,
  kHttpRequestTimedOut = 106,
  kHttpFailure = 107,
  kHttpSslFailure = 108,
  kHttpBadRequest = 109,
  kExceptionRetrievingLatestProfile = 201,
  kFailedToFetchPrincipal = 206,
  kDeviceIdAndPrincipalMismatch = 211,
  kErrorFetchingAccessToken = 214,
  kPrincipalNotFound = 218,
  kPrincipalStorageFailure = 219,
  kInvalidDeviceToken = 220,
  kPrincipalAccessDenied = 227,
  kWorkflowRetrievalFailed = 229,
  kFailedToCreateRequestBody = 230,
  kErrorFetchingLumoWorkflow = 231,
  kErrorFetchingWorkflow = 232,
  kErrorFetchingJumpToken = 233,
  kWorkflowJsonParsingError = 234,
  kInvalidWorkflowType = 235,
  kParsingError = 236,
  kStorageParseError = 237,
  kStorageAccessDenied = 238,
  kStorageReadError = 239,
  kStorageWriteError = 240,
  kStorageDeleteError = 241,
  kStorageDataNotFound = 242,
  kStorageInsufficientMemory = 243,
  kStorageInsufficientSize = 244,
  kStorageDataConversionFailure = 245,
  kStorageErrorDataNotFound = 246,
  kProfileFromStoredPrincipalFailed = 248,
  kSessionIdMismatch = 249,
  kFailedToLoadStorageToMemory = 250,
  kUnknownInternalError = 255,
  kTeskAccessDenied = 301,
  kTeskInvalidClient = 302,
  kTeskInvalidGrant = 303,
  kTeskUnauthorizedClient = 304,
  kTeskUnsupportedResponseType = 305,
  kTeskInvalidScope = 306,
  kTeskUnsupportedGrantType = 307,
  kTeskBadRequest = 308,
  kTeskTouChanged = 309,
  kTeskDeviceTokenRevocationFailed = 310,
  kTeskTouNotCurrent = 311,
  kTeskEmailVerificationPolicy = 312,
  kTeskAccountNeedsAttention = 313,
  kTeskAccountDisabled = 314,
  kTeskJumpUrlRequired = 317,
  kTeskPasswordChanged = 318,
  kTeskEmailUpdateRequired = 319,
  kTeskAgeConfirmationPending = 320,
  kTeskNotForNonType1Accounts = 321,
  kTeskUnknownError = 322,
  kTeskNotForType1Accounts = 323,
  kTeskTooManyRequests = 324,
  kWorkflowRequired = 401,
  kProfileDenied = 404,
  kProfileLocaleReconfigure = 406,
  kProfileSignin = 407,
  kProfileSignout = 408,
  kInternalError = 501,
  kRuntimeError = 502,
  kGenericFailure = 503,
  kUserAborted = 504,
};

// The category of KorStatusCode: name "KorStatusCode"; "Unhandled Error" for 13, 324 and every
// value without a text of its own. One instance per process.
class KorStatusCodeCategory : public std::error_category {
 public:
  const char* name() const noexcept override;
  std::string message(int value) const override;
};

const std::error_category& GetKorStatusCodeCategory();

std::error_code make_error_code(KorStatusCode code);

}  // namespace zelvo::kor

template <>
struct std::is_error_code_enum<zelvo::kor::KorStatusCode> : std::true_type {};

#endif  // IDENTITY_CORE_KOR_STATUS_CODE_H_
