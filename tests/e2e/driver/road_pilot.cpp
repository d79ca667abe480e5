/*
 * Starts at most one click and one sign-in per look: the click when the screen is new, the sign-in
 * in a view other than "main" while no earlier one is unanswered.
 */
#include "tests/e2e/driver/road_pilot.h"

namespace demo_driver {
namespace {

// The visible default button of the alert showing.
constexpr char kAlertDefaultButton[] = "[data-alert-name]:not([hidden]) .primary:not([hidden])";

}  // namespace

std::string RoadPilot::RoadControl(const PageState& state) {
  if (state.alert.empty()) {
    if (state.screen == "welcome") return "#welcome-continue";
    if (state.screen == "privacy") return "#privacy-continue";
    return "";
  }
  if (state.alert == "proxy" || state.alert == "quit") return "";
  return kAlertDefaultButton;
}

void RoadPilot::look(const PageState& state, bool changed, PageActions& page) {
  if (changed) {
    const std::string control = RoadControl(state);
    if (!control.empty()) {
      // The note and the control are copied, so this callback does not use the pilot.
      page.click(control, [note = note_, control](const std::string& result) {
        note("click " + control + " " + result);
      });
    }
  }
  if (!account_ || state.view == "main" || signingIn_) return;
  // Set before the call, so an answer given inside signIn still leaves it false.
  signingIn_ = true;
  page.signIn(*account_, [this, view = state.view](const std::string& result) {
    signingIn_ = false;
    // Other answers go unnoted, and a later look tries again.
    if (result == "submitted") note_("signin submitted view=" + view);
  });
}

}  // namespace demo_driver
