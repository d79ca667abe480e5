/*
 * Turns a small text of "key = value" lines into the settings for a scripted install. The source
 * is chosen first, then each line is laid over a Scenario that already holds its defaults, so a
 * key that is absent keeps its default and an unknown key has no effect. Where a key is repeated,
 * the later line is applied last.
 */
#include "standins/dorn/dorn_scenario.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/settings/platform_settings.h"

namespace dorn_standin {

namespace {

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The whole text must be a number: "12" gives 12, while "12x" and an empty text give the fallback.
int ToInt(const std::string& text, int fallback) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return end != text.c_str() && *end == '\0' ? static_cast<int>(value) : fallback;
}

// The scenario file's text; empty when there is none or it is refused.
std::string ScenarioText(const std::string& libraryPath) {
  std::string text;
  std::string note;
  const char* named = std::getenv("ZOV_DORN_SCENARIO");
  // An empty variable counts as unset. A named file settles the choice: if it cannot be read, the
  // one beside the library is not tried instead.
  if (named != nullptr && *named != '\0') {
    platform::ReadSettingsFile(named, false, text, note);
    return text;
  }
  if (libraryPath.empty()) return "";
  const std::string beside =
      (std::filesystem::path(libraryPath).parent_path() / kScenarioFileName).string();
  platform::ReadSettingsFile(beside, true, text, note);
  return text;
}

}  // namespace

Scenario LoadScenario(const std::string& libraryPath) {
  Scenario scenario;
  std::istringstream file(ScenarioText(libraryPath));
  std::string line;
  while (std::getline(file, line)) {
    const size_t equals = line.find('=');
    // Only a '#' in the first column marks a comment. The split is at the first '=', so a value
    // may contain more of them.
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    if (key == "systemRoot") scenario.systemRoot = value;
    // The fallback is the present value, so a malformed number changes nothing.
    if (key == "steps") scenario.steps = ToInt(value, scenario.steps);
    if (key == "delayMs") scenario.delayMs = ToInt(value, scenario.delayMs);
    if (key == "holdPollMs") scenario.holdPollMs = ToInt(value, scenario.holdPollMs);
    if (key == "failPhase") scenario.failPhase = value;
    if (key == "failCode") scenario.failCode = ToInt(value, 0);
    if (key == "failRetryable") scenario.failRetryable = value == "1" || value == "true";
    if (key == "failTimes") scenario.failTimes = ToInt(value, scenario.failTimes);
    if (key == "result") scenario.result = ToInt(value, -1);
    if (key == "version") scenario.version = value;
    if (key == "journal") scenario.journal = value;
    if (key == "codesign") scenario.codesignTool = value;
    if (key == "trustAnchorFolder") scenario.trustAnchorFolder = value;
    if (key == "acceptedSignerOrganisation") scenario.acceptedSignerOrganisation = value;
  }
  // The scripted failure comes after step 1 of a phase, so the download loop needs at least one
  // step to reach it.
  if (scenario.steps < 1) scenario.steps = 1;
  return scenario;
}

}  // namespace dorn_standin
