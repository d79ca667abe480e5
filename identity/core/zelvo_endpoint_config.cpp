/*
 * Takes the two address tables out of the identity settings on construction and answers address
 * queries from them for the environment fixed at that time, so later changes to the settings do
 * not reach an existing object.
 */
#include "identity/core/zelvo_endpoint_config.h"

#include "identity/core/identity_settings.h"

namespace zelvo::kor::internal {
namespace {

// Uses find so that an environment without an entry gives an empty string.
std::string Lookup(const std::map<int32_t, std::string>& urls, int32_t environment) {
  const auto found = urls.find(environment);
  return found != urls.end() ? found->second : std::string();
}

}  // namespace

ZelvoEndpointConfig::ZelvoEndpointConfig() : ZelvoEndpointConfig(5) {}

ZelvoEndpointConfig::ZelvoEndpointConfig(int32_t environment) : environment_(environment) {
  IdentitySettings settings = GetIdentitySettings();
  logUploadServiceUrls_ = std::move(settings.logUploadServiceUrls);
  teskServiceUrls_ = std::move(settings.teskServiceUrls);
}

std::string ZelvoEndpointConfig::GetLogUploadServiceUrl() {
  return Lookup(logUploadServiceUrls_, environment_);
}

std::string ZelvoEndpointConfig::GetTeskServiceUrl() {
  return Lookup(teskServiceUrls_, environment_);
}

}  // namespace zelvo::kor::internal
