/*
 * Keeps refresh tokens and access tokens in two process-wide maps, each guarded by its own mutex.
 * A cached access token is reached in two steps: client and device token give a key that finds the
 * refresh token, and the refresh token then finds the access entry. Removing a refresh token and
 * clearing everything touch both maps, taking the access mutex while still holding the refresh
 * mutex. Expiry times are stored and handed back but not compared with the clock here.
 */
#include "identity/core/tesk_token_cache.h"

#include <functional>
#include <map>
#include <mutex>

#include "identity/core/kor_lib_factory.h"
#include "identity/core/tesk_connector.h"
#include "identity/infra/logger.h"

namespace zelvo::kor::internal {
namespace {

// Lock order: the refresh cache's mutex before the access cache's, never the other way round.
struct RefreshTokenMap {
  std::mutex mutex;
  std::map<std::string, std::string> tokens;  // key of the device token to refresh token
};

struct AccessTokenMap {
  std::mutex mutex;
  std::map<std::string, AccessTokenEntry> entries;  // by refresh token
};

RefreshTokenMap gRefreshTokens;
AccessTokenMap gAccessTokens;

RefreshTokenMap& RefreshTokens() { return gRefreshTokens; }
AccessTokenMap& AccessTokens() { return gAccessTokens; }

// Logs nothing when the factory has no logger. Both calls come while the access cache's mutex is
// held.
void LogLookup(const char* format) {
  if (Logger* logger = KorLibFactory::GetLogger(TESKConnector::kClassTag)) {
    logger->Debug(format, "GetAccessTokenFromMap");
  }
}

}  // namespace

std::string MakeRefreshTokenKey(const TESKClientConfig& config, const std::string& deviceToken) {
  // std::hash need only repeat its results within one run of the program, which is enough for a
  // key that lives in memory.
  const std::string joined = config.clientId + config.clientSecret + config.scope + deviceToken;
  return std::to_string(static_cast<uint64_t>(std::hash<std::string>()(joined)));
}

void GetRefreshTokenFromMap(const TESKClientConfig& config, const std::string& deviceToken,
                            std::string& refreshToken) {
  RefreshTokenMap& map = RefreshTokens();
  const std::lock_guard lock(map.mutex);
  const auto found = map.tokens.find(MakeRefreshTokenKey(config, deviceToken));
  // A miss overwrites the caller's string, so no earlier value survives in it.
  refreshToken = found != map.tokens.end() ? found->second : std::string();
}

void AddRefreshTokenToMap(const TESKClientConfig& config, const std::string& deviceToken,
                          const std::string& refreshToken) {
  RefreshTokenMap& map = RefreshTokens();
  const std::lock_guard lock(map.mutex);
  // A second add for the same client and device token replaces the refresh token kept before.
  map.tokens[MakeRefreshTokenKey(config, deviceToken)] = refreshToken;
}

void RemoveRefreshTokenFromMap(const TESKClientConfig& config, const std::string& deviceToken) {
  RefreshTokenMap& map = RefreshTokens();
  const std::lock_guard lock(map.mutex);
  const auto found = map.tokens.find(MakeRefreshTokenKey(config, deviceToken));
  if (found == map.tokens.end()) return;
  // Must come before the erase, because found->second is the string inside the node being erased.
  RemoveAccessTokenFromMap(found->second);
  map.tokens.erase(found);
}

void GetAccessTokenFromMap(const std::string& refreshToken, std::string& accessToken,
                           uint64_t& expiry, std::string& responseJson) {
  AccessTokenMap& map = AccessTokens();
  const std::lock_guard lock(map.mutex);
  const auto found = map.entries.find(refreshToken);
  if (found == map.entries.end()) {
    accessToken.clear();
    responseJson.clear();
    expiry = 0;
    LogLookup("%s - Access token not found in cache");
    return;
  }
  accessToken = found->second.accessToken;
  responseJson = found->second.responseJson;
  expiry = found->second.expiry;
  LogLookup("%s - Access token found in cache");
}

void AddAccessTokenToMap(const std::string& refreshToken, const std::string& accessToken,
                         uint64_t expiry, const std::string& responseJson) {
  AccessTokenMap& map = AccessTokens();
  const std::lock_guard lock(map.mutex);
  map.entries[refreshToken] = AccessTokenEntry{accessToken, responseJson, expiry};
}

void RemoveAccessTokenFromMap(const std::string& refreshToken) {
  AccessTokenMap& map = AccessTokens();
  const std::lock_guard lock(map.mutex);
  map.entries.erase(refreshToken);
}

void ClearAccessTokenMap() {
  AccessTokenMap& map = AccessTokens();
  const std::lock_guard lock(map.mutex);
  map.entries.clear();
}

void ClearTokenMaps() {
  RefreshTokenMap& map = RefreshTokens();
  const std::lock_guard lock(map.mutex);
  map.tokens.clear();
  // Runs with the refresh mutex still held, so no refresh token can be added between the two
  // clears.
  ClearAccessTokenMap();
}

}  // namespace zelvo::kor::internal
