/*
 * Gives the connector's sources one spelling for each header, form field, JSON member and error
 * name, so that the code that writes a text and the code that reads it cannot drift apart. The
 * texts are inline constants, which lets several sources include them without duplicate
 * definitions. An exchange starts out as failed and becomes a success only when its fields are
 * filled in. Its transport status is then translated by a table that maps several codes to one
 * connector status, so the original code cannot be recovered from the result.
 */
#ifndef IDENTITY_CORE_TESK_PROTOCOL_H_
#define IDENTITY_CORE_TESK_PROTOCOL_H_

#include <cstdint>
#include <string>

#include "identity/core/identity_mgt_system_connector.h"
#include "identity/infra/http_request.h"
#include "identity/infra/http_utils.h"

// What the connector's files share: the texts of the identity-service protocol, one exchange's
// outcome and the transport-status table. Private to the connector.
namespace zelvo::kor::internal {

namespace tesk {
// These are character arrays: comparing two of them with == compares addresses, so one side must
// be a std::string for the texts to be compared.
inline constexpr char kContentType[] = "Content-Type";
inline constexpr char kFormContentType[] = "application/x-www-form-urlencoded";
inline constexpr char kClientIdHeader[] = "X-TESK-ClientId";
inline constexpr char kConnection[] = "Connection";
inline constexpr char kClose[] = "close";
inline constexpr char kUserAgent[] = "User-Agent";
inline constexpr char kGrantType[] = "grant_type";
inline constexpr char kDeviceGrant[] = "device";
inline constexpr char kAuthorizationCodeGrant[] = "authorization_code";
// The same text as kRefreshToken below, but this one is a value of "grant_type" and the other a
// member name. Keep the two apart so that one can change without the other.
inline constexpr char kRefreshTokenGrant[] = "refresh_token";
inline constexpr char kDeviceId[] = "device_id";
inline constexpr char kDeviceToken[] = "device_token";
inline constexpr char kAccessToken[] = "access_token";
inline constexpr char kRefreshToken[] = "refresh_token";
inline constexpr char kClientId[] = "client_id";
inline constexpr char kClientSecret[] = "client_secret";
inline constexpr char kScope[] = "scope";
inline constexpr char kLocale[] = "locale";
inline constexpr char kCode[] = "code";
inline constexpr char kExpiresIn[] = "expires_in";
inline constexpr char kJump[] = "jump";
inline constexpr char kRedirectUri[] = "redirect_uri";
inline constexpr char kUserId[] = "userId";
inline constexpr char kFirstName[] = "first_name";
inline constexpr char kLastName[] = "last_name";
inline constexpr char kEmail[] = "email";
inline constexpr char kCountryCode[] = "countryCode";
inline constexpr char kDisplayName[] = "displayName";
inline constexpr char kAccountType[] = "account_type";
inline constexpr char kTokenType[] = "token_type";
inline constexpr char kDeviceTokenType[] = "device_token";
inline constexpr char kToken[] = "token";
inline constexpr char kCascading[] = "cascading";
inline constexpr char kAll[] = "all";
inline constexpr char kBearerToken[] = "bearer_token";
inline constexpr char kTargetClientId[] = "target_client_id";
inline constexpr char kTargetRedirectUri[] = "target_redirect_uri";
inline constexpr char kTargetScope[] = "target_scope";
inline constexpr char kTargetResponseType[] = "target_response_type";
inline constexpr char kResponseType[] = "response_type";
inline constexpr char kDeviceResponseType[] = "device";
inline constexpr char kPrompt[] = "prompt";
inline constexpr char kNone[] = "none";
inline constexpr char kDefaultLocale[] = "en_US";
inline constexpr char kError[] = "error";
// MapTESKErrorToStatus turns this name into kTeskAccessDenied, the status that makes the token
// fetches give up a refresh token and try the device token or authorization code.
inline constexpr char kErrorAccessDenied[] = "access_denied";
inline constexpr char kErrorInvalidRequest[] = "invalid_request";
inline constexpr char kErrorUnauthorizedClient[] = "unauthorized_client";
inline constexpr char kErrorInvalidClient[] = "invalid_client";
inline constexpr char kErrorUnsupportedGrantType[] = "unsupported_grant_type";
inline constexpr char kErrorInvalidScope[] = "invalid_scope";
}  // namespace tesk

// What came back from one request.
struct TeskExchange {
  // The defaults describe a failure without a response, so an exchange that is returned early does
  // not read as a success.
  HttpRequestStatus status = kHttpRequestOtherError;
  uint16_t httpCode = kNoHttpResponse;
  HttpHeaderList headers;
  std::string body;
};

// The connector status of a transport status: 0 0, 1 1, 2 6, 3 and 4 7, 5 5, 6 8, 7 4, 8 9,
// 9 11, 14 40, everything else 41.
TESKConnectorStatus TeskStatusOfTransport(int32_t transportStatus);

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_TESK_PROTOCOL_H_
