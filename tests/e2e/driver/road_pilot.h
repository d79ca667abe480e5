#ifndef TESTS_E2E_DRIVER_ROAD_PILOT_H_
#define TESTS_E2E_DRIVER_ROAD_PILOT_H_

#include <functional>
#include <optional>
#include <string>

#include "tests/e2e/driver/pilot.h"

namespace demo_driver {

// Takes the road as a person would: continue on the welcome and privacy screens, the default
// button of the alerts the road meets, and the account's sign-in in the sign-in views.
class RoadPilot : public Pilot {
 public:
  using Note = std::function<void(const std::string& line)>;
  RoadPilot(std::optional<Account> account, Note note)
      : account_(std::move(account)), note_(std::move(note)) {}

  void look(const PageState& state, bool changed, PageActions& page) override;

  // The control a person uses on `state`, or "" where the road needs nobody or a person's own
  // answer (the proxy's credentials, a decision to quit).
  static std::string RoadControl(const PageState& state);

 private:
  std::optional<Account> account_;
  Note note_;
  bool signingIn_ = false;
};

}  // namespace demo_driver

#endif  // TESTS_E2E_DRIVER_ROAD_PILOT_H_
