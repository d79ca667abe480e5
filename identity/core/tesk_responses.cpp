// What the connector reads back from the identity service, and the jump workflow it builds.
#include <json/json.h>

#include <cctype>
#include <exception>
#include <limits>
#include <map>
#include <memory>

#include "identity/core/identity_settings.h"
#include "identity/core/kor_lib_factory.h"
#include "identity/core/tesk_connector.h"
#include "identity/core/tesk_protocol.h"
#include "identity/infra/logger.h"

namespace zelvo::kor::internal {
namespace {

using namespace tesk;  // NOLINT: the protocol's texts

// Also the member name in the JSON that is built, whichever of the two header spellings was found.
constexpr char kRetryAfter[] = "Retry-After";
constexpr char kRetryAfterLower[] = "retry-after";

// The result may be null, so callers test it before they log.
Logger* Log() { return KorLibFactory::GetLogger(TESKConnector::kClassTag); }

// False for text that is not JSON.
bool ParseJson(const std::string& text, Json::Value& root) {
  // newCharReader returns an object that the caller owns, hence the unique_ptr.
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  // Accepts JSON of other kinds too, such as a bare 5, so callers check isObject before they look
  // up members. The null argument discards the parser's error text.
  return reader->parse(text.data(), text.data() + text.size(), &root, nullptr);
}

// An unsigned decimal after optional leading blanks, digits up to the first other character.
bool ReadLeadingNumber(const std::string& text, uint64_t& number) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
  // Empty text, blanks alone, a sign or a date such as "Wed, 21 Oct" fail here, while "120 s"
  // gives 120. The casts are needed because isspace and isdigit are undefined for negative char
  // values.
  if (at == text.size() || std::isdigit(static_cast<unsigned char>(text[at])) == 0) return false;
  uint64_t value = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0; ++at) {
    const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
    // Tests before multiplying, so the value cannot wrap. With 1844674407370955161 read so far, a
    // further 5 gives exactly the largest 64-bit number and passes, while a 6 is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  number = value;
  return true;
}

void LogParsingFailed(const char* function) {
  if (Logger* logger = Log()) logger->Error("", "%s : Parsing Failed", function);
}

// One size serves as the initial, the largest and the smallest, which gives the workflow a fixed
// size.
Json::Value Dimensions() {
  Json::Value dimensions(Json::objectValue);
  dimensions["height"] = 600;
  dimensions["width"] = 800;
  return dimensions;
}

}  // namespace

// An empty result covers an empty body, text that is not a JSON object and a missing "error"
// alike. MapTESKErrorToStatus turns that empty name into kTeskUnknownError.
std::string ParseTESKErrorResponse(const std::string& body) {
  if (body.empty()) return "";
  Json::Value root;
  if (!ParseJson(body, root) || !root.isObject()) return "";
  // asString throws when "error" is an object or an array; a number is converted, so 5 becomes
  // "5".
  try {
    return root.get(kError, "").asString();
  } catch (const std::exception&) {
    return "";
  }
}

TESKConnectorStatus MapTESKErrorToStatus(const std::string& errorName) {
  // Built once, on the first call. Names must match exactly, including case, and a name not listed
  // gives kTeskUnknownError, the same status as the first two entries.
  static const std::map<std::string, TESKConnectorStatus> kErrors = {
      {"invalid_credentials", kTeskUnknownError},
      {"login_deny", kTeskUnknownError},
      {kErrorInvalidClient, kTeskInvalidClient},
      {"invalid_grant", kTeskInvalidGrant},
      {kErrorUnauthorizedClient, kTeskUnauthorizedClient},
      {"unsupported_response_type", kTeskUnsupportedResponseType},
      {kErrorInvalidScope, kTeskInvalidScope},
      {kErrorUnsupportedGrantType, kTeskUnsupportedGrantType},
      {kErrorInvalidRequest, kTeskInvalidRequest},
      {"bad_request", kTeskBadRequest},
      {kErrorAccessDenied, kTeskAccessDenied},
      {"ride_ZelvoID_acct_terms", kTeskAccountTerms},
      {"ride_ZelvoID_acct_evs", kTeskAccountEmailVerification},
      {"ride_ZelvoID_acct_actreq", kTeskAccountActionRequired},
      {"ride_ZelvoID_acct_disabled", kTeskAccountDisabled},
      {"ride_ZelvoID_acct_password_update", kTeskAccountPasswordUpdate},
      {"ride_ZelvoID_acct_migrate", kTeskAccountMigrate},
      {"ride_ZelvoID_acct_dob_age", kTeskAccountAgeConfirmation},
      {"access_denied_non_t1", kTeskAccessDeniedNonT1},
      {"access_denied_t1", kTeskAccessDeniedT1},
  };
  const auto found = kErrors.find(errorName);
  return found != kErrors.end() ? found->second : kTeskUnknownError;
}

// Turns a header value such as "120" into a JSON object with the number 120 as its one member. On
// false, text is unchanged.
bool ExtractRetryAfterValueFromTeskResponseHeader(const HttpHeaderList& headers,
                                                  std::string& text) {
  std::string value;
  if (!FindHeaderValue(headers, kRetryAfter, value) &&
      !FindHeaderValue(headers, kRetryAfterLower, value)) {
    return false;
  }
  uint64_t seconds = 0;
  // The second spelling is tried only when the first is absent, not when its value cannot be read.
  if (!ReadLeadingNumber(value, seconds)) return false;
  Json::Value object(Json::objectValue);
  // The cast selects one Json::Value constructor even where uint64_t is a different type from
  // Json::UInt64.
  object[kRetryAfter] = Json::UInt64(seconds);
  text = Json::writeString(Json::StreamWriterBuilder(), object);
  if (Logger* logger = Log()) {
    logger->Error("", "%s : Got http error 429 with Retry-After %s",
                  "ExtractRetryAfterValueFromTeskResponseHeader", text.c_str());
  }
  return true;
}

TESKConnectorStatus TESKConnector::ParseTESKFetchAccessTokenResponse(
    const std::string& responseJson, TESKTokenResponse& response) {
  static constexpr char kFunction[] = "ParseTESKFetchAccessTokenResponse";
  if (responseJson.empty()) return kTeskMissingInput;
  Json::Value root;
  // A root that is not an object, or a member of the wrong kind (an object for a text, a
  // negative or textual "expires_in"), counts as an answer that cannot be read.
  if (!ParseJson(responseJson, root) || !root.isObject()) {
    LogParsingFailed(kFunction);
    return kTeskParseFailed;
  }
  // Filled separately and moved out only when all members have been read, so a failure halfway
  // leaves the caller's record as it was.
  TESKTokenResponse parsed;
  try {
    // Absent members become empty texts and still count as success, so callers must test the
    // fields they need.
    parsed.accessToken = root.get(kAccessToken, "").asString();
    parsed.refreshToken = root.get(kRefreshToken, "").asString();
    // A fraction is cut off, so 3599.5 is read as 3599.
    parsed.expiresIn = root.get(kExpiresIn, Json::UInt64(0)).asUInt64();
    parsed.jumpUrl = root.get(kJump, "").asString();
    parsed.error = root.get(kError, "").asString();
    parsed.redirectUri = root.get(kRedirectUri, "").asString();
    parsed.userId = root.get(kUserId, "").asString();
    parsed.email = root.get(kEmail, "").asString();
    parsed.lastName = root.get(kLastName, "").asString();
    parsed.firstName = root.get(kFirstName, "").asString();
    parsed.accountType = root.get(kAccountType, "").asString();
    parsed.countryCode = root.get(kCountryCode, "").asString();
    parsed.displayName = root.get(kDisplayName, "").asString();
  } catch (const std::exception&) {
    LogParsingFailed(kFunction);
    return kTeskParseFailed;
  }
  response = std::move(parsed);
  return kTeskSuccess;
}

TESKConnectorStatus TESKConnector::ParseTESKFetchContinueTokenResponse(
    const std::string& responseJson, std::string& jumpUrl) {
  static constexpr char kFunction[] = "ParseTESKFetchContinueTokenResponse";
  if (responseJson.empty()) return kTeskMissingInput;
  Json::Value root;
  if (!ParseJson(responseJson, root) || !root.isObject()) {
    LogParsingFailed(kFunction);
    return kTeskParseFailed;
  }
  try {
    // An answer without "jump" succeeds with an empty address. If the member is an object or an
    // array, asString throws before the assignment and jumpUrl keeps its value.
    jumpUrl = root.get(kJump, "").asString();
  } catch (const std::exception&) {
    LogParsingFailed(kFunction);
    return kTeskParseFailed;
  }
  return kTeskSuccess;
}

TESKConnectorStatus TESKConnector::BuildJumpUrlWorkflow(const std::string& jumpUrl,
                                                        const std::string& redirectUri,
                                                        std::string& workflowJson) {
  // An empty address returns before workflowJson is touched. The token path gets here after JumpOr
  // has seen a jump address in the same answer.
  if (jumpUrl.empty()) return kTeskInvalidUrl;
  Json::Value workflow(Json::objectValue);
  workflow["chainedWorkflow"] = false;
  workflow["entryUrl"] = jumpUrl;
  workflow["id"] = "jump_url_handling_required";
  workflow["initialContent"] = "Loading...";
  workflow["initialDimensions"] = Dimensions();
  workflow["instanceId"] = "c41ae83e-fb49-4159-8d3d-55ee830e4319";
  // The default intercept address is the installer's web host, where the sign-in flows end.
  workflow["interceptUrl"] =
      redirectUri.empty() ? GetIdentitySettings().redirectBaseUrl : redirectUri;
  workflow["maxDimensions"] = Dimensions();
  workflow["minDimensions"] = Dimensions();
  workflow["retryOnAbort"] = false;
  workflow["type"] = "EMBEDDED_BROWSER_WORKFLOW";
  workflow["version"] = "1";
  // Json::Value keeps members sorted by name, so the order of the assignments above has no effect
  // on the text.
  workflowJson = Json::writeString(Json::StreamWriterBuilder(), workflow);
  return kTeskSuccess;
}

}  // namespace zelvo::kor::internal
