#ifndef TESTS_E2E_DRIVER_SCENARIO_H_
#define TESTS_E2E_DRIVER_SCENARIO_H_

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/driver/driver_options.h"

namespace demo_driver {

// One step of a scenario (see scenario.cpp for the file's format).
struct ScenarioStep {
  enum class Kind { kWait, kExpect, kClick, kType, kSignIn, kQuit };
  Kind kind = Kind::kWait;
  int line = 0;
  // wait: the screen and the alert ("*": any); expect: the expression; click and type: the
  // selector.
  std::string first;
  std::string second;
  // type: the text; never written out.
  std::string text;
  std::optional<Account> account;  // signin

  // The step as the result names it, without any text it types or account it uses.
  std::string describe() const;
};

// The steps of a scenario file; none (with the line and reason in `error`) when a line is not a
// step, or a file it names cannot be read.
std::optional<std::vector<ScenarioStep>> ReadScenario(const std::string& path, std::string& error);
std::optional<std::vector<ScenarioStep>> ParseScenario(const std::string& text, std::string& error);

}  // namespace demo_driver

#endif  // TESTS_E2E_DRIVER_SCENARIO_H_
