/*
 * Reduces an environment number or a KOR_ENVIRONMENT text to development, stage or production, and
 * builds the library's configuration with defaults filled in. EnvironmentOfConfiguration takes an
 * application's number and either normalises it or runs SelectEnvironment, which hands the text of
 * one source after another to ParseEnvironmentValue. The KorLibConfig constructor expects a number
 * that has been through this, since it uses it as a map key and to make the endpoint
 * configuration.
 */
#include "identity/core/kor_lib_config.h"

#include "identity/core/identity_settings.h"
#include "identity/infra/clock.h"
#include "identity/infra/file_utils.h"
#include "identity/infra/text_utils.h"

namespace zelvo::kor::internal {
namespace {

constexpr char kEnvironmentName[] = "KOR_ENVIRONMENT";

// The comparison is exact, so the name must arrive trimmed and in upper case. An unknown name is
// not an error: "PROD" and "XYZ" both give production.
int32_t EnvironmentFromName(const std::string& name) {
  if (name == "DEV" || name == "QA") return kEnvironmentDevelopment;
  if (name == "STAGE" || name == "STG" || name == "PPD") return kEnvironmentStage;
  return kEnvironmentProduction;
}

}  // namespace

int32_t NormalizeEnvironment(int32_t environment) {
  switch (environment) {
    case 1: case 3: return kEnvironmentDevelopment;
    case 2: case 4: return kEnvironmentStage;
    default: return kEnvironmentProduction;
  }
}

bool ParseEnvironmentValue(const std::string& text, int32_t& environment) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  // A non-blank character exists here, so the second search finds one too. For "  stg  " the first
  // is at 2 and the last at 4, which gives a length of 3. Only spaces are trimmed; a tab would
  // stay in the name and make it unknown.
  std::string name = text.substr(first, text.find_last_not_of(' ') - first + 1);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  environment = EnvironmentFromName(name);
  return true;
}

bool SelectEnvironment(int32_t& environment, const std::string& tmpFolder) {
  std::string text;
  // A blank variable fails to parse and lets the files have their turn, while an unknown name ends
  // the search with production.
  if (GetEnvironmentVariable(kEnvironmentName, text) && ParseEnvironmentValue(text, environment)) {
    return true;
  }
  if (ReadFirstLineFromTmpFile(kEnvironmentName, text, tmpFolder) &&
      ParseEnvironmentValue(text, environment)) {
    return true;
  }
  return ReadFirstLineFromAppSupportFile(kEnvironmentName, text) &&
         ParseEnvironmentValue(text, environment);
}

int32_t EnvironmentOfConfiguration(int32_t environment) {
  if (environment != kEnvironmentFromVariable) return NormalizeEnvironment(environment);
  // Stands when no source names an environment, which is why the result of SelectEnvironment can
  // be ignored.
  int32_t selected = kEnvironmentProduction;
  SelectEnvironment(selected);
  return selected;
}

KorLibConfig::KorLibConfig(std::string clientId, std::string clientSecret, std::string scope,
                           std::string appId, std::string appVersion, std::string libraryVersion,
                           std::string osName, std::string osVersion, int32_t environment,
                           std::unique_ptr<IZelvoEndpointConfig> endpointConfig)
    : clientId_(std::move(clientId)),
      clientSecret_(std::move(clientSecret)),
      scope_(std::move(scope)),
      appId_(std::move(appId)),
      appVersion_(std::move(appVersion)),
      libraryVersion_(std::move(libraryVersion)),
      osName_(std::move(osName)),
      osVersion_(std::move(osVersion)),
      environment_(environment),
      endpointConfig_(std::move(endpointConfig)) {
  const IdentitySettings settings = GetIdentitySettings();
  // The lookups below use operator[], which would add and return an empty text for a key outside 1
  // to 5.
  for (int32_t key : {1, 2, 3, 4, 5}) {
    defaultClientIds_[key] = settings.defaultClientId;
    defaultClientSecrets_[key] = settings.defaultClientSecret;
    defaultScopes_[key] = settings.defaultScope;
  }
  redirectBaseUrl_ = settings.redirectBaseUrl;
  if (endpointConfig_ == nullptr) {
    endpointConfig_ = std::make_unique<ZelvoEndpointConfig>(environment_);
  }
  // The three values belong together, so one gap replaces them all: "abc" with an empty secret
  // does not keep "abc". The members are tested because the parameters have already been moved
  // from.
  if (clientId_.empty() || clientSecret_.empty() || scope_.empty()) {
    clientId_ = defaultClientIds_[environment_];
    clientSecret_ = defaultClientSecrets_[environment_];
    scope_ = defaultScopes_[environment_];
  }
  teskServiceUrl_ = endpointConfig_->GetTeskServiceUrl();
  userAgent_ = "KOR Client/" + libraryVersion_ + " (" + osName_ + "/" + osVersion_ + ") [" +
               FormatLocalIsoTimestamp() + "]";
}

}  // namespace zelvo::kor::internal
