// The connector's operations that read or fill the process's token caches.
#include "identity/core/tesk_connector.h"
#include "identity/core/tesk_token_cache.h"
#include "identity/infra/clock.h"

namespace zelvo::kor::internal {
namespace {

// Outcomes that carry an answer of the identity service worth reading.
bool IsServiceAnswer(TESKConnectorStatus status) {
  // The range test rests on the order of the enumerators: a status placed between
  // kTeskInvalidClient and kTeskTooManyRequests counts as an answer, so the token fetches hand its
  // text to the caller and parse it.
  return status == kTeskSuccess || status == kTeskAccessDenied ||
         (status >= kTeskInvalidClient && status <= kTeskTooManyRequests);
}

// An answer good for the access cache: both tokens, a lifetime and no error.
bool IsCacheable(const TESKTokenResponse& record) {
  // The refresh token is required because it is the key of the access cache. A missing
  // "expires_in" parses to 0 and so keeps the answer out.
  return !record.refreshToken.empty() && !record.accessToken.empty() && record.expiresIn != 0 &&
         record.error.empty();
}

// 18 when the service asks for its jump address to be shown, else `outcome`.
TESKConnectorStatus JumpOr(const TESKTokenResponse& record, TESKConnectorStatus outcome) {
  // Both members are needed: an error without a jump address, or a jump address without an error,
  // leaves the outcome as it was.
  return !record.error.empty() && !record.jumpUrl.empty() ? kTeskJumpUrlRequired : outcome;
}

}  // namespace

// Asks the service without looking for a cached access token, which is the work of
// GetCachedAccessToken. A refresh token remembered for the device token is tried first, and the
// device token itself is used when there is none or when the service denies it. Other failures of
// the refresh, such as a transport error, do not fall back, and the remembered refresh token stays
// for the next call.
TESKConnectorStatus TESKConnector::FetchAccessTokenFromDeviceToken(const std::string& deviceToken,
                                                                   const std::string& deviceId,
                                                                   std::string& responseJson) {
  if (config_ == nullptr) return kTeskMissingInput;
  std::string refreshToken;
  GetRefreshTokenFromMap(*config_, deviceToken, refreshToken);
  std::string answer;
  TESKConnectorStatus status = kTeskSuccess;
  if (!refreshToken.empty()) {
    // The old access token goes before the request, so it is no longer served from the cache even
    // if the refresh fails.
    RemoveAccessTokenFromMap(refreshToken);
    status = FetchAccessTokenFromRefreshTokenInternal(refreshToken, answer);
  }
  if (refreshToken.empty() || status == kTeskAccessDenied) {
    RemoveRefreshTokenFromMap(*config_, deviceToken);
    if (deviceToken.empty()) return kTeskMissingInput;
    // A denied refresh may have left its own text here, which must not pass for the answer to the
    // second request.
    answer.clear();
    status = FetchAccessTokenFromDeviceTokenInternal(deviceToken, deviceId, answer);
  }
  if (!IsServiceAnswer(status)) return status;

  // The caller's text is replaced only from here on; the earlier returns leave it untouched.
  responseJson = answer;
  TESKTokenResponse record;
  // The parse result can be ignored: on failure the record keeps its empty texts, so nothing is
  // stored and the status is returned unchanged.
  TESKConnector::ParseTESKFetchAccessTokenResponse(answer, record);
  // Stored even when the answer has an error or no access token, since the next fetch needs only
  // the refresh token.
  if (!record.refreshToken.empty())
    AddRefreshTokenToMap(*config_, deviceToken, record.refreshToken);
  if (IsCacheable(record)) {
    AddAccessTokenToMap(record.refreshToken, record.accessToken, NowMillis(0) + record.expiresIn,
                        answer);
  }
  return JumpOr(record, status);
}

// Makes two lookups, device token to refresh token and refresh token to access token, and sends no
// request. On failure accessToken keeps its value.
TESKConnectorStatus TESKConnector::GetCachedAccessToken(const std::string& deviceToken,
                                                        std::string& accessToken) {
  if (config_ == nullptr) return kTeskOtherFailure;
  std::string refreshToken;
  GetRefreshTokenFromMap(*config_, deviceToken, refreshToken);
  if (refreshToken.empty()) return kTeskOtherFailure;
  std::string cached;
  std::string responseJson;
  uint64_t expiry = 0;
  GetAccessTokenFromMap(refreshToken, cached, expiry, responseJson);
  // An entry expires at the very millisecond of its expiry: with 5000 stored, it is served at 4999
  // but not at 5000.
  if (!cached.empty() && expiry > NowMillis(0)) {
    accessToken = cached;
    return kTeskSuccess;
  }
  // Only the access token is dropped. The refresh token stays, so FetchAccessTokenFromDeviceToken
  // can still use it.
  RemoveAccessTokenFromMap(refreshToken);
  return kTeskOtherFailure;
}

TESKConnectorStatus TESKConnector::FetchAccessTokenForAuthCode(const std::string& authCode,
                                                               const std::string& refreshToken,
                                                               std::string& responseJson,
                                                               std::string& refreshTokenOut,
                                                               uint64_t& expiry) {
  std::string answer;
  TESKConnectorStatus status = kTeskSuccess;
  if (!refreshToken.empty()) {
    std::string cached;
    // The cache keeps the full answer beside the token, so a hit can give the caller the same JSON
    // as a request would.
    GetAccessTokenFromMap(refreshToken, cached, expiry, answer);
    if (expiry < NowMillis(0)) {
      RemoveAccessTokenFromMap(refreshToken);
      answer.clear();
      status = FetchAccessTokenFromRefreshTokenInternal(refreshToken, answer);
    }
  }
  // A denied refresh falls back to the authorization code. If that is empty the caller gets
  // kTeskMissingInput, not the denial.
  if (refreshToken.empty() || status == kTeskAccessDenied) {
    if (authCode.empty()) return kTeskMissingInput;
    answer.clear();
    status = FetchAccessTokenForAuthCodeInternal(authCode, answer);
  }
  if (!IsServiceAnswer(status)) return status;

  // An answer taken from the cache is stored again too, with a fresh expiry.
  responseJson = answer;
  TESKTokenResponse record;
  TESKConnector::ParseTESKFetchAccessTokenResponse(answer, record);
  // The caller's refresh token is kept when the answer brings no new one.
  if (!record.refreshToken.empty()) refreshTokenOut = record.refreshToken;
  expiry = record.expiresIn;
  if (IsCacheable(record)) {
    AddAccessTokenToMap(record.refreshToken, record.accessToken, NowMillis(0) + record.expiresIn,
                        answer);
  }
  return JumpOr(record, status);
}

TESKConnectorStatus TESKConnector::FetchAccessTokenWithJumpWorkflow(const std::string& deviceToken,
                                                                    const std::string& deviceId,
                                                                    std::string& accessToken,
                                                                    std::string& workflowJson) {
  TESKTokenResponse record;
  bool parsed = false;
  const TESKConnectorStatus status =
      FetchTokenAndJump(deviceToken, deviceId, record, parsed, workflowJson);
  // Once the answer is parsed the caller's value is replaced, even by an empty text when a jump
  // answer has no access token.
  if (parsed) accessToken = record.accessToken;
  return status;
}

TESKConnectorStatus TESKConnector::FetchTokenResponseWithJumpWorkflow(
    const std::string& deviceToken, const std::string& deviceId, TESKTokenResponse& response,
    std::string& workflowJson) {
  TESKTokenResponse record;
  bool parsed = false;
  const TESKConnectorStatus status =
      FetchTokenAndJump(deviceToken, deviceId, record, parsed, workflowJson);
  if (parsed) response = record;
  return status;
}

TESKConnectorStatus TESKConnector::FetchTokenAndJump(const std::string& deviceToken,
                                                     const std::string& deviceId,
                                                     TESKTokenResponse& record, bool& parsed,
                                                     std::string& workflowJson) {
  std::string answer;
  const TESKConnectorStatus status =
      TESKConnector::FetchAccessTokenFromDeviceToken(deviceToken, deviceId, answer);
  // With other statuses the record, the parsed flag and the workflow stay as the caller set them,
  // so callers must start with parsed at false.
  if (status != kTeskSuccess && status != kTeskJumpUrlRequired) return status;
  // The fetch hands back only text, so the record is read from it a second time here.
  parsed = TESKConnector::ParseTESKFetchAccessTokenResponse(answer, record) == kTeskSuccess;
  if (status == kTeskJumpUrlRequired) {
    // BuildJumpUrlWorkflow leaves its output alone when it fails, so clearing first keeps an old
    // workflow from being taken for a new one.
    workflowJson.clear();
    TESKConnector::BuildJumpUrlWorkflow(record.jumpUrl, record.redirectUri, workflowJson);
  }
  return status;
}

void TESKConnector::ClearTokenCaches() { ClearTokenMaps(); }

}  // namespace zelvo::kor::internal
