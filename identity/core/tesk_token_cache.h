#ifndef IDENTITY_CORE_TESK_TOKEN_CACHE_H_
#define IDENTITY_CORE_TESK_TOKEN_CACHE_H_

#include <cstdint>
#include <string>

#include "identity/core/identity_mgt_system_connector.h"

// The process's two token caches, shared by every connector: refresh tokens by a key of the
// client and the device token (RefreshTokenMap), access tokens by their refresh token
// (AccessTokenMap). Nothing is ever written to storage.
// Thread safety: any thread. Each operation holds its cache's mutex throughout; the refresh-token
// mutex is always taken before the access-token mutex, and no request runs under either.
namespace zelvo::kor::internal {

struct AccessTokenEntry {
  std::string accessToken;
  std::string responseJson;  // the whole token answer it came from
  uint64_t expiry = 0;       // milliseconds on the clock of NowMillis
};

// The decimal 64-bit hash of client id, secret, scope and device token joined: neither the
// secret nor the device token is kept as it stands.
std::string MakeRefreshTokenKey(const TESKClientConfig& config, const std::string& deviceToken);

// Empty when none is kept.
void GetRefreshTokenFromMap(const TESKClientConfig& config, const std::string& deviceToken,
                            std::string& refreshToken);
void AddRefreshTokenToMap(const TESKClientConfig& config, const std::string& deviceToken,
                          const std::string& refreshToken);
// Also drops the access entry of the refresh token it removes.
void RemoveRefreshTokenFromMap(const TESKClientConfig& config, const std::string& deviceToken);

// Empty texts and expiry 0 when absent.
void GetAccessTokenFromMap(const std::string& refreshToken, std::string& accessToken,
                           uint64_t& expiry, std::string& responseJson);
void AddAccessTokenToMap(const std::string& refreshToken, const std::string& accessToken,
                         uint64_t expiry, const std::string& responseJson);
void RemoveAccessTokenFromMap(const std::string& refreshToken);
void ClearAccessTokenMap();
// Both caches.
void ClearTokenMaps();

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_TESK_TOKEN_CACHE_H_
