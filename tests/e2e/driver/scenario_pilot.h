#ifndef TESTS_E2E_DRIVER_SCENARIO_PILOT_H_
#define TESTS_E2E_DRIVER_SCENARIO_PILOT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/driver/pilot.h"
#include "tests/e2e/driver/scenario.h"

namespace demo_driver {

// Runs a scenario's steps one after the other on the driver's looks, and keeps its result file
// up to date for the harness that reads it after the run:
//   result passed|failed|running
//   steps <done>/<all>
//   screens <screen>[:<alert>] ...     every screen seen, in order
//   failure <why>                      the first failure, when there is one
class ScenarioPilot : public Pilot {
 public:
  using Clock = std::function<int64_t()>;  // milliseconds, from any fixed start
  using Note = std::function<void(const std::string& line)>;

  // `steps` empty: the scenario could not be read, for the reason in `failure`.
  ScenarioPilot(std::vector<ScenarioStep> steps, std::string failure, std::string resultPath,
                int64_t stepLimitMilliseconds, Clock clock, Note note);

  void look(const PageState& state, bool changed, PageActions& page) override;
  void end() override;

 private:
  void act(const ScenarioStep& step, const PageState& state, PageActions& page);
  // Runs one page action; the step is done when it answers `wanted`.
  void run(PageActions& page, const std::string& wanted,
           const std::function<void(PageActions&, PageActions::Done)>& action);
  void stepDone();
  void fail(const std::string& why);
  void writeResult() const;

  std::vector<ScenarioStep> steps_;
  std::string resultPath_;
  int64_t stepLimit_;
  Clock clock_;
  Note note_;
  size_t next_ = 0;
  int64_t stepStarted_ = -1;
  bool busy_ = false;
  std::string lastAnswer_;
  // The quit step's progress: 0 the close button, 1 its confirmation showing, 2 "yes".
  int quitStage_ = 0;
  std::vector<std::string> screens_;
  std::string failure_;
  bool over_ = false;
};

}  // namespace demo_driver

#endif  // TESTS_E2E_DRIVER_SCENARIO_PILOT_H_
