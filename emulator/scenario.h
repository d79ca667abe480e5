#ifndef EMULATOR_SCENARIO_H_
#define EMULATOR_SCENARIO_H_

#include <json/value.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "emulator/fault_script.h"
#include "emulator/services_config.h"

namespace emulator {

// A fault for one request to a path, for `count` requests from `first`, or for every request
// without a numbered fault of its own.
struct ScriptedFault {
  std::string path;
  size_t first = 1;
  size_t count = 1;
  bool always = false;
  Fault fault;
};

// A scenario file: the services' configuration and the faults scripted from the start.
struct Scenario {
  ServicesConfiguration services;
  std::vector<ScriptedFault> faults;
};

// Reads a scenario (a JSON object; emulator/README.md gives its members) over `base`: what it
// does not name keeps `base`'s value. Unknown members and values of the wrong kind are errors,
// named in `error` by their place.
bool ParseScenario(const std::string& text, const ServicesConfiguration& base, Scenario& scenario,
                   std::string& error);
bool LoadScenarioFile(const std::string& path, const ServicesConfiguration& base,
                      Scenario& scenario, std::string& error);

// One fault object or an array of them, as a scenario's "faults" holds them.
bool ParseFaults(const Json::Value& value, std::vector<ScriptedFault>& faults, std::string& error);
// One sign-in object or an array of them, as a scenario's "signIns" holds them.
bool ParseSignIns(const Json::Value& value, std::map<size_t, ScriptedSignIn>& signIns,
                  std::string& error);

void AddFaults(const std::vector<ScriptedFault>& faults, FaultScript& script);

}  // namespace emulator

#endif  // EMULATOR_SCENARIO_H_
