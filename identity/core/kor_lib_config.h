#ifndef IDENTITY_CORE_KOR_LIB_CONFIG_H_
#define IDENTITY_CORE_KOR_LIB_CONFIG_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "identity/core/zelvo_endpoint_config.h"

namespace zelvo::kor::internal {

// Environment numbers.
inline constexpr int32_t kEnvironmentDevelopment = 1;
inline constexpr int32_t kEnvironmentStage = 2;
inline constexpr int32_t kEnvironmentProduction = 5;
// On input: read KOR_ENVIRONMENT.
inline constexpr int32_t kEnvironmentFromVariable = 6;

// 1, 2, 1, 2, 5 for 1 to 5; 5 for every other number.
int32_t NormalizeEnvironment(int32_t environment);

// The environment a KOR_ENVIRONMENT text names: DEV and QA 1; STAGE, STG and PPD 2; anything
// else 5 (case and surrounding blanks do not matter). Nothing for a text of blanks only.
bool ParseEnvironmentValue(const std::string& text, int32_t& environment);

// The environment named by KOR_ENVIRONMENT: the process variable, then the first line of
// `tmpFolder` + "KOR_ENVIRONMENT", then of the file of that name in the maker's Application
// Support folder; the first that names one wins. False, `environment` unchanged, when none does.
bool SelectEnvironment(int32_t& environment, const std::string& tmpFolder = "/tmp/");

// The environment of an application's configuration: 6 reads KOR_ENVIRONMENT (5 when it names
// none), any other number is normalised.
int32_t EnvironmentOfConfiguration(int32_t environment);

// The library's configuration, built from the application's by SetConfig. A client setting
// the application leaves empty is never sent empty: all three then come from the defaults. The
// User-Agent is built once, so one configuration always sends the same one.
class KorLibConfig {
 public:
  // `environment` is already normalised (1, 2 or 5); without an endpoint configuration one is
  // made for it.
  KorLibConfig(std::string clientId, std::string clientSecret, std::string scope,
               std::string appId, std::string appVersion, std::string libraryVersion,
               std::string osName, std::string osVersion, int32_t environment,
               std::unique_ptr<IZelvoEndpointConfig> endpointConfig = nullptr);

  const std::string& GetTeskServiceUrl() const { return teskServiceUrl_; }
  const std::string& GetClientId() const { return clientId_; }
  const std::string& GetClientSecret() const { return clientSecret_; }
  const std::string& GetScope() const { return scope_; }
  const std::string& GetAppId() const { return appId_; }
  const std::string& GetAppVersion() const { return appVersion_; }
  const std::string& GetLibraryVersion() const { return libraryVersion_; }
  const std::string& GetOsName() const { return osName_; }
  const std::string& GetOsVersion() const { return osVersion_; }
  int32_t GetEnvironment() const { return environment_; }
  const std::string& GetUserAgent() const { return userAgent_; }
  const std::string& GetRedirectBaseUrl() const { return redirectBaseUrl_; }
  IZelvoEndpointConfig* GetEndpointConfig() const { return endpointConfig_.get(); }

 private:
  std::string teskServiceUrl_;
  std::string clientId_;
  std::string clientSecret_;
  std::string scope_;
  std::string appId_;
  std::string appVersion_;
  std::string libraryVersion_;
  std::string osName_;
  std::string osVersion_;
  int32_t environment_;
  std::unique_ptr<IZelvoEndpointConfig> endpointConfig_;
  std::string userAgent_;
  std::map<int32_t, std::string> defaultClientIds_;
  std::map<int32_t, std::string> defaultClientSecrets_;
  std::map<int32_t, std::string> defaultScopes_;
  std::string redirectBaseUrl_;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_KOR_LIB_CONFIG_H_
