#ifndef STANDINS_DORN_DORN_SCENARIO_H_
#define STANDINS_DORN_DORN_SCENARIO_H_

#include <cstdint>
#include <string>

namespace dorn_standin {

// What a test scripts for one install, read from a "key = value" file; without one the install
// simply succeeds.
struct Scenario {
  std::string systemRoot;  // empty: the platform settings' system root
  int steps = 4;           // progress steps per phase
  int delayMs = 0;         // pause after each step
  int holdPollMs = 10;     // pause between questions while the installer holds us
  std::string failPhase;   // "download" or "install": where the scripted error happens
  int32_t failCode = 0;
  bool failRetryable = false;
  int failTimes = 1;    // how often the failed step fails again after a retry
  int32_t result = -1;  // the final result once everything else went well; -1: normal
  std::string version;  // the version recorded as installed; empty: from the entry
  std::string journal;  // file to which every question and answer is appended
  // In place of the platform settings' signing rules, for a process that is not in a bundle.
  std::string codesignTool;
  std::string trustAnchorFolder;
  std::string acceptedSignerOrganisation;
};

// The scenario file's name beside the library.
inline constexpr char kScenarioFileName[] = "ZelvoDORN.scenario";

// The scenario of the library at `libraryPath`: from the file named by the environment variable
// ZOV_DORN_SCENARIO, or else from kScenarioFileName beside the library, taken only when root owns
// it and nobody else may write it (an elevated installer runs with a cleared environment, and
// what it reads must not be another user's). A missing or refused file gives the defaults, a
// malformed line is skipped.
Scenario LoadScenario(const std::string& libraryPath);

}  // namespace dorn_standin

#endif  // STANDINS_DORN_DORN_SCENARIO_H_
