/*
 * Builds the settings by looking up each address and client value by name in the platform's
 * services section and filling the gaps with the fallbacks given here. Everything is copied into
 * the returned struct, so a caller's copy does not follow later changes to the platform settings.
 */
#include "identity/core/identity_settings.h"

#include "platform/settings/platform_settings.h"

namespace zelvo::kor::internal {
namespace {

// The value of `name` in the services section, else `fallback`.
std::string Service(const platform::PlatformSettings& settings, const std::string& name,
                    const std::string& fallback) {
  // An entry that is present but empty still wins over the fallback.
  const auto found = settings.services.find(name);
  return found != settings.services.end() ? found->second : fallback;
}

}  // namespace

IdentitySettings GetIdentitySettings() {
  const platform::PlatformSettings& platform = platform::GetPlatformSettings();
  IdentitySettings settings;
  // The identity service has one stage host for development and stage.
  const std::string teskStage =
      Service(platform, "identity.stage", "https://ims-stage.zelvo.invalid");
  // Development falls back to the stage value as configured: with only identity.stage set to X,
  // environments 1 and 2 both give X and 5 keeps its default.
  settings.teskServiceUrls = {
      {1, Service(platform, "identity.development", teskStage)},
      {2, teskStage},
      {5, Service(platform, "identity.production", "https://ims.zelvo.invalid")},
  };
  settings.logUploadServiceUrls = {
      {1, Service(platform, "logUpload.development", "https://logs-dev.zelvo.invalid")},
      {2, Service(platform, "logUpload.stage", "https://logs-stage.zelvo.invalid")},
      {5, Service(platform, "logUpload.production", "https://logs.zelvo.invalid")},
  };
  settings.defaultClientId = Service(platform, "identity.clientId", "kor_refapp1");
  settings.defaultClientSecret = Service(platform, "identity.clientSecret", "");
  settings.defaultScope = Service(platform, "identity.scope", "openid,ZelvoID");
  settings.redirectBaseUrl =
      Service(platform, "identity.redirectBaseUrl", "https://installer.zelvo.invalid");
  return settings;
}

}  // namespace zelvo::kor::internal
