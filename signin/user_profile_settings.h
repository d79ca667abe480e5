#ifndef SIGNIN_USER_PROFILE_SETTINGS_H_
#define SIGNIN_USER_PROFILE_SETTINGS_H_

#include <string>

namespace signin {

// The identity-service settings of one environment that the installer's user profile uses.
// Each comes from the platform settings' services section over a default: base addresses
// default to ".invalid" hosts, client secrets to nothing (none is compiled in).
//   identity.stage, identity.production            identity service (shared with the library)
//   delegation.stage, delegation.production        web single-sign-on delegation service
//   installer.clientId.<env>                       desktop client id
//   installer.webClientId.<env>                    web (authorization-code) client id
//   installer.clientSecret.<env>                   desktop client secret
//   installer.webClientSecret.<env>                web client secret
//   identity.redirectBaseUrl                       where sign-ins land (shared with the library)
//   healthCheck.server                             the package server's health check
// with <env> one of stage, test, production.
struct UserProfileSettings {
  std::string identityServiceUrl;
  std::string delegationServiceUrl;
  std::string clientId;
  std::string clientSecret;
  std::string webClientId;
  std::string webClientSecret;
  // The production desktop client id, which the organisations request names in every
  // environment.
  std::string organizationsClientId;
  // The sign-in landing address, ending in "/".
  std::string signInRedirectUrl;
  std::string healthCheckServer;
};

// The settings of `environment`, the upper-cased configuration value: "STG" and "STAGE" are
// stage, "TEST" is test (with the stage services), anything else is production. Read afresh on
// every call.
UserProfileSettings UserProfileSettingsFor(const std::string& environment);

}  // namespace signin

#endif  // SIGNIN_USER_PROFILE_SETTINGS_H_
