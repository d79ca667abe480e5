#ifndef IDENTITY_CORE_IDENTITY_SETTINGS_H_
#define IDENTITY_CORE_IDENTITY_SETTINGS_H_

#include <cstdint>
#include <map>
#include <string>

namespace zelvo::kor::internal {

// The identity library's settings: the base address of each service per environment, the
// default client of the library and the installer's intercept address. Each comes from the
// platform settings' services section ("service.identity.production = https://...") over a
// default that names no real host; no client secret is compiled in.
struct IdentitySettings {
  // Environment (1, 2, 5) to the identity service's base address.
  std::map<int32_t, std::string> teskServiceUrls;
  // Environment (1, 2, 5) to the log-collection service's base address.
  std::map<int32_t, std::string> logUploadServiceUrls;
  std::string defaultClientId;
  std::string defaultClientSecret;
  std::string defaultScope;
  // The installer's web host, where the sign-in flows end ("https://...").
  std::string redirectBaseUrl;
};

// The settings in force, read afresh from the platform settings on every call.
IdentitySettings GetIdentitySettings();

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_IDENTITY_SETTINGS_H_
