#include "emulator/services_config.h"

#include "emulator/web_text.h"

namespace emulator {
namespace {

constexpr char kProductVersion[] = "7.0.0";

constexpr char kPassingScript[] =
    "function checkCompatibility(clientInfo, hardware) {\n"
    "  return JSON.stringify({checkResult: 'success'});\n"
    "}\n";

constexpr char kOnboarding[] = R"({"cards":[)"
    R"({"id":"welcome","title":"Welcome to Orvane","text":"Your apps are on their way."},)"
    R"({"id":"learn","title":"Learn as you go","text":"Tutorials open from the Home screen."}]})";

// In the shape the installer's page draws: each question's "options" with an id and a text.
constexpr char kQuestionnaire[] = R"({"intentCategory":"learn","questions":[{"id":"role",)"
    R"("text":"What best describes you?","options":[{"id":"student","text":"Student"},)"
    R"({"id":"professional","text":"Professional"},{"id":"hobbyist","text":"Hobbyist"}]}]})";

}  // namespace

ServicesConfiguration DefaultServicesConfiguration() {
  ServicesConfiguration config;
  // Secrets and the password are made afresh for every run; a test or a scenario file that
  // needs known values gives its own.
  config.clients = {{"OrvaneInstaller_v1_0", RandomToken(24)},
                    {"OrvaneInstallerWeb_v1_0", RandomToken(24)}};
  config.account = {
      .email = "orla.tester@example.test",
      .password = RandomToken(12),
      .userId = "5E1F0C2A9B3D4E7F8A6B1C0D@ZelvoID",
      .firstName = "Orla",
      .lastName = "Tester",
      .displayName = "Orla Tester",
      .countryCode = "US",
      .accountType = "type2",
      .serviceLevel = "CS_LVL_1",
      .serviceCode = "orvane_plan",
      .organizationIds = {"3C7D1E0F2A4B@ZelvoOrg"},
  };
  config.products = {{
      .sapCode = "RMPX",
      .version = kProductVersion,
      .compatibilityCheckScript = kPassingScript,
      // The OS version of a Linux host is its distribution's: a range open above 1.0 admits
      // every one.
      .osRanges = {"1.0-"},
      .locales = {"mul"},
      .bundleId = "com.zelvo.orvane.desktop",
      .systemRequirementUrl = "https://helpx.zelvo.invalid/orvane/system-requirements.html",
  }};
  config.features = {{
      .id = "com.zelvo.ovd.update",
      .state = "ENABLED",
      .data = std::string(R"({"version":")") + kProductVersion +
              R"json(","rules":{"osx10":"[1.0.0-)","macarm64":"[1.0.0-)"}})json",
  }};
  config.onboardingContent = kOnboarding;
  config.questionnaireContent = kQuestionnaire;
  return config;
}

bool FindClientSecret(const ServicesConfiguration& config, const std::string& id,
                      std::string& secret) {
  for (const ClientConfig& client : config.clients) {
    if (client.id == id) {
      secret = client.secret;
      return true;
    }
  }
  return false;
}

}  // namespace emulator
