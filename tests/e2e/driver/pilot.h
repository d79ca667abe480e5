#ifndef TESTS_E2E_DRIVER_PILOT_H_
#define TESTS_E2E_DRIVER_PILOT_H_

#include "tests/e2e/driver/page_actions.h"
#include "tests/e2e/driver/page_state.h"

namespace demo_driver {

// Decides what the driver does on the pages: nothing (watching), the road's steps, or a
// scenario's. Called on the main thread, never while a screen's picture is still to be taken.
class Pilot {
 public:
  virtual ~Pilot() = default;
  // Every look at the window; `changed` when the screen is new since the last call.
  virtual void look(const PageState& state, bool changed, PageActions& page) = 0;
  // The driver ends (the installer unloads it).
  virtual void end() {}
};

}  // namespace demo_driver

#endif  // TESTS_E2E_DRIVER_PILOT_H_
