#ifndef IDENTITY_CORE_ZELVO_ENDPOINT_CONFIG_H_
#define IDENTITY_CORE_ZELVO_ENDPOINT_CONFIG_H_

#include <cstdint>
#include <map>
#include <string>

namespace zelvo::kor::internal {

// The addresses of the services the identity library talks to: a base address per environment
// (a setting) and fixed paths below it. A full address is the base followed by the path.
class IZelvoEndpointConfig {
 public:
  virtual ~IZelvoEndpointConfig() = default;
  virtual std::string GetLogUploadServiceUrl() = 0;
  virtual std::string GetLogUploadPath() = 0;
  virtual std::string GetTeskServiceUrl() = 0;
  virtual std::string GetTeskTokenPath() = 0;
  virtual std::string GetTeskProfilePath() = 0;
  virtual std::string GetTeskInvalidateTokenPath() = 0;
  virtual std::string GetTeskJumpTokenPath() = 0;
  virtual std::string GetTeskAuthorizePath() = 0;
  virtual std::string GetTeskLogoutPath() = 0;
};

// The table for one environment, kept as given: an environment without an address (3, say)
// gives empty base addresses.
class ZelvoEndpointConfig : public IZelvoEndpointConfig {
 public:
  ZelvoEndpointConfig();
  explicit ZelvoEndpointConfig(int32_t environment);

  std::string GetLogUploadServiceUrl() override;
  std::string GetLogUploadPath() override { return "/trask/v1"; }
  std::string GetTeskServiceUrl() override;
  std::string GetTeskTokenPath() override { return "/tesk/token/v1"; }
  std::string GetTeskProfilePath() override { return "/tesk/profile/v1"; }
  std::string GetTeskInvalidateTokenPath() override { return "/tesk/invalidate_token/v1"; }
  std::string GetTeskJumpTokenPath() override { return "/tesk/jumptoken/v1"; }
  std::string GetTeskAuthorizePath() override { return "/tesk/authorize/v1"; }
  std::string GetTeskLogoutPath() override { return "/tesk/logout/v1"; }

 private:
  std::map<int32_t, std::string> logUploadServiceUrls_;
  std::map<int32_t, std::string> teskServiceUrls_;
  int32_t environment_;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_ZELVO_ENDPOINT_CONFIG_H_
