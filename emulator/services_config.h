#ifndef EMULATOR_SERVICES_CONFIG_H_
#define EMULATOR_SERVICES_CONFIG_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace emulator {

// A client of the identity service: its id and the secret it must send with it.
struct ClientConfig {
  std::string id;
  std::string secret;
};

// The one account that can sign in, with what the services tell about it.
struct AccountConfig {
  std::string email;
  std::string password;
  std::string userId;  // "<guid>@<realm>"
  std::string firstName;
  std::string lastName;
  std::string displayName;
  std::string countryCode;
  std::string accountType;
  std::string serviceLevel;
  std::string serviceCode;
  std::vector<std::string> organizationIds;
};

// One product version of the product catalogue.
struct ProductConfig {
  std::string sapCode;
  std::string version;
  std::string compatibilityCheckScript;  // "" for none
  std::vector<std::string> osRanges;     // "10.15-", "11.0-13.9", ...
  std::vector<std::string> locales;      // "en_US", "fr_FR", "mul", ...
  std::string bundleId;
  std::string systemRequirementUrl;
  std::string isVersionDisabled;      // "" for no such entry
  std::string translationModeEnabled;  // "" for no such entry
};

// One entry of the feature-flag answer; `data` is the feature's value as text.
struct FeatureConfig {
  std::string id;
  std::string state;
  std::string data;
};

// How a sign-in ends once the user has given the right credentials.
enum class SignInOutcome {
  kDeviceToken,  // back to the intercept address with "?device_token="
  kError,        // back to the intercept address with "?error="
  kType3,        // on to the organisation's own sign-in page (intercept + "/type3")
  kSocial,       // a social sign-in in the external browser, ending with "/delegation_end"
  kSocialError,  // a social sign-in that ends with "/delegation_error"
};

struct ScriptedSignIn {
  SignInOutcome outcome = SignInOutcome::kDeviceToken;
  std::string error = "access_denied";  // for kError
};

// What the services know before the first request: their clients, the account, the addresses
// they send the browser back to, and their content.
struct ServicesConfiguration {
  std::vector<ClientConfig> clients;
  AccountConfig account;
  // Where sign-ins end: scheme and host, without a trailing "/". The only address the sign-in
  // pages send a token or code to.
  std::string interceptUrl = "https://installer.zelvo.invalid";
  // "expires_in" of the access tokens issued, in milliseconds.
  uint64_t tokenLifetimeMs = 86'400'000;
  // Log uploads larger than this get 413.
  uint64_t logUploadLimitBytes = 10 * 1024 * 1024;
  std::vector<ProductConfig> products;
  std::vector<FeatureConfig> features;
  std::string onboardingContent;     // JSON text
  std::string questionnaireContent;  // JSON text
  // Outcomes by the number of the sign-in (from 1); others end with a device token.
  std::map<size_t, ScriptedSignIn> signIns;
};

// The installer's two clients and an account, with random secrets and password, a product
// version whose compatibility script passes and whose OS range admits any host, a self-update
// feature for that version, and small onboarding and questionnaire contents.
ServicesConfiguration DefaultServicesConfiguration();

// The secret of the client with that id; false when there is no such client.
bool FindClientSecret(const ServicesConfiguration& config, const std::string& id,
                      std::string& secret);

}  // namespace emulator

#endif  // EMULATOR_SERVICES_CONFIG_H_
