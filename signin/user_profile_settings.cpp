/*
 * Turns an environment name into a filled UserProfileSettings by way of two derived key suffixes:
 * one picks the client entries, the other the service entries, because test shares the services of
 * stage but not its clients. Each field is then looked up in the services section of the platform
 * settings, and a built-in default takes over when the key is absent.
 */
#include "signin/user_profile_settings.h"

#include "platform/settings/platform_settings.h"

namespace signin {

UserProfileSettings UserProfileSettingsFor(const std::string& environment) {
  // The comparison is exact: a lower-case "stage" matches nothing here and ends up as production.
  const bool stage = environment == "STG" || environment == "STAGE";
  const bool test = !stage && environment == "TEST";
  const std::string name = stage ? "stage" : (test ? "test" : "production");
  // The test environment uses the stage services with clients of its own.
  const bool stageServices = stage || test;
  const std::string services = stageServices ? "stage" : "production";

  const auto& section = platform::GetPlatformSettings().services;
  // Only a missing key brings the fallback; a key present with an empty value yields that value.
  // The result is a copy, so the temporary strings passed in may go.
  const auto setting = [&section](const std::string& key, const std::string& fallback) {
    const auto found = section.find(key);
    return found != section.end() ? found->second : fallback;
  };
  UserProfileSettings result;
  result.identityServiceUrl =
      setting("identity." + services,
              stageServices ? "https://ims-stage.zelvo.invalid" : "https://ims.zelvo.invalid");
  result.delegationServiceUrl =
      setting("delegation." + services, stageServices ? "https://delegation-stage.zelvo.invalid"
                                                      : "https://delegation.zelvo.invalid");
  result.clientId =
      setting("installer.clientId." + name, test ? "OrvaneInstaller_test" : "OrvaneInstaller_v1_0");
  result.webClientId = setting("installer.webClientId." + name,
                               test ? "OrvaneInstallerWeb_test" : "OrvaneInstallerWeb_v1_0");
  result.clientSecret = setting("installer.clientSecret." + name, "");
  result.webClientSecret = setting("installer.webClientSecret." + name, "");
  result.organizationsClientId = setting("installer.clientId.production", "OrvaneInstaller_v1_0");
  result.signInRedirectUrl = setting("identity.redirectBaseUrl", "https://installer.zelvo.invalid");
  // Added only when missing, so a value configured with its slash does not end in two.
  if (!result.signInRedirectUrl.ends_with('/')) result.signInRedirectUrl += '/';
  result.healthCheckServer = setting("healthCheck.server", "https://cdn.zelvo.invalid");
  return result;
}

}  // namespace signin
