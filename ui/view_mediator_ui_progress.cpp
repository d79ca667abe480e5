// The install progress the workflow reports per phase: taken out of the messages to the page and
// handed to the progress estimate.
#include <charconv>
#include <string>

#include "foundation/text/json_members.h"
#include "installer/log/installer_log.h"
#include "ui/view_mediator_ui.h"

namespace {

// A text that is no number counts as 0.
int32_t IntegerOf(const std::string& text) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

}  // namespace

bool ViewMediatorUI::takeProgressMessage(const std::string& name, const std::string& data) {
  if (name == "updateZOVInstallWeightage") {
    std::lock_guard lock(progressMutex);
    zovWeightage = IntegerOf(data);
  } else if (name == "updateInstallWeightage") {
    Json::Value weights;
    if (!json_members::ParseJson(data, weights) || !weights.isObject()) return true;
    std::lock_guard lock(progressMutex);
    zovWeightage = IntegerOf(json_members::MemberText(weights, "zovWeightage"));
    asyncWeightage = IntegerOf(json_members::MemberText(weights, "asyncWeightage"));
    productWeightage = IntegerOf(json_members::MemberText(weights, "productWeightage"));
  } else if (name == "updateZOVProgress") {
    updateProgress(0, IntegerOf(data));
  } else if (name == "updateZdsInitProgress") {
    updateProgress(1, 0);
  } else if (name == "updateAsyncProgress") {
    updateProgress(2, IntegerOf(data));
  } else if (name == "updateProductProgress") {
    updateProgress(3, IntegerOf(data));
  } else {
    return false;
  }
  return true;
}

void ViewMediatorUI::updateProgress(int kind, int value) {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, "ViewMediatorUI",
                 "Progress of phase %d: %d", kind, value);
}
