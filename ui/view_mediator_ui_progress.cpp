// The install progress the workflow reports per phase: taken out of the messages to the page and
// folded into one overall percentage with a bounded minutes-left estimate.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "foundation/text/json_members.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/workflow_types.h"
#include "ui/view_mediator_ui.h"

namespace {

// A text that is no number counts as 0.
int32_t IntegerOf(const std::string& text) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be consumed and the number has to fit 32 bits: "45" gives 45, while "",
  // " 45", "+45", "4.5", "45%" and "3000000000" all give 0.
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Seconds after the first progress message during which no estimate is given.
constexpr int32_t kGraceSeconds = 30;
// The estimate when no progress has been made yet.
constexpr float kEstimateWithoutProgress = 6000000.0f;

// `value` truncated toward zero, kept inside the 32-bit range (weights the workflow sends are
// not bounded).
int32_t WholeNumber(float value) {
  // std::clamp would hand a NaN straight through, and converting it to an integer is undefined
  // behaviour.
  if (std::isnan(value)) return 0;
  constexpr float kLow = static_cast<float>(std::numeric_limits<int32_t>::min());
  // 2147483647 has no exact float; it would round up to 2^31, which the cast below can't hold.
  constexpr float kHigh = 2147483520.0f;  // the largest float below 2^31
  return static_cast<int32_t>(std::clamp(value, kLow, kHigh));
}

// One progress report, as worked out under the lock and then sent without it.
struct ProgressReport {
  float progress = 0;
  std::string descriptionKey;
  // Both minutes stay 0 unless an estimate is made, so the page gets 0/0 during the grace period
  // and early in the first phase.
  int32_t minutesMin = 0;
  int32_t minutesMax = 0;
  bool showToast = false;
};

}  // namespace

// Returns true when the message is used up here, which includes a weights message that doesn't
// parse and so leaves the weights as they were. The name under which updateProgress sends its own
// report isn't among those tested, so that report isn't taken out again.
bool ViewMediatorUI::takeProgressMessage(const std::string& name, const std::string& data) {
  if (name == "updateZOVInstallWeightage") {
    std::lock_guard lock(progressMutex);
    zovWeightage = IntegerOf(data);
  } else if (name == "updateInstallWeightage") {
    Json::Value weights;
    if (!json_members::ParseJson(data, weights) || !weights.isObject()) return true;
    // Parsing is done before the lock is taken, and the three weights change under one lock, so no
    // report is computed from a mix of old and new ones.
    std::lock_guard lock(progressMutex);
    zovWeightage = IntegerOf(json_members::MemberText(weights, "zovWeightage"));
    asyncWeightage = IntegerOf(json_members::MemberText(weights, "asyncWeightage"));
    productWeightage = IntegerOf(json_members::MemberText(weights, "productWeightage"));
  } else if (name == "updateZOVProgress") {
    // Called without the lock held, since updateProgress takes progressMutex itself.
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

// The weights are points of the overall percentage and `value` is the percentage within one phase:
// with weights 50 and 50, kind 2 at value 50 gives 50 + 50 * 50 / 100 = 75. The caller must hold
// progressMutex, as the weights are read here.
float ViewMediatorUI::computeProgress(int kind, int value, std::string& descriptionKey) const {
  const float zov = static_cast<float>(zovWeightage);
  const float async = static_cast<float>(asyncWeightage);
  const float product = static_cast<float>(productWeightage);
  const float raw = static_cast<float>(value);
  switch (kind) {
    case 0:
      descriptionKey = "ovi.installation.desc.ovd";
      return zov * raw / 100.0f;
    case 1:
      descriptionKey = "ovi.installation.desc.packages";
      // This phase reports no value of its own and counts as a flat 10 points on top of the first
      // weight.
      return zov + 10.0f;
    case 2:
      descriptionKey = "ovi.installation.desc.packages";
      return zov + async * raw / 100.0f;
    default:
      descriptionKey = "ovi.installation.desc.product";
      // A finished last phase is 100 whatever the weights add up to; they come from messages and
      // need not sum to 100.
      return value == 100 ? 100.0f : zov + async + product * raw / 100.0f;
  }
}

void ViewMediatorUI::updateProgress(int kind, int value) {
  SurveyManager* survey = host().surveyManager();
  const bool surveyOnScreen = survey != nullptr && !survey->isSurveyComplete();
  ProgressReport report;
  {
    // The workflow, gateway and product-install threads all report here: the toast decision
    // and the bounds are one step.
    std::lock_guard lock(progressMutex);
    const int64_t now = host().now();
    // 0 means that the clock hasn't started; the first progress message of whatever kind starts
    // it.
    if (progressStartTime == 0) progressStartTime = now;
    report.progress = computeProgress(kind, value, report.descriptionKey);
    if (report.progress >= 90.0f) {
      report.descriptionKey = "ovi.installation.desc.complete";
      // Exactly 100 shows no toast. The flag is tested and set under the same lock, so of two
      // threads passing 90 together only one gets showToast.
      if (!installCompleteToastShown && report.progress < 100.0f && surveyOnScreen) {
        report.showToast = true;
        installCompleteToastShown = true;
      }
    }
    // Time spent in error dialogs doesn't count: 40 seconds on the clock with 20 in a dialog gives
    // 20. The unsigned subtraction wraps instead of overflowing, and the cast back makes a dialog
    // time larger than the clock time a negative number, which falls into the grace period.
    const auto elapsed = static_cast<int32_t>(static_cast<uint32_t>(now) -
                                              static_cast<uint32_t>(progressStartTime) -
                                              static_cast<uint32_t>(errorDialogSeconds));
    if (elapsed <= kGraceSeconds) {
      report.descriptionKey = "ovi.installation.desc.init";
    } else if (report.progress >= static_cast<float>(zovWeightage) * 0.2f) {
      // Time left at the average speed so far, then a minute on top, 10 % more, and halved into
      // two-minute steps. At 50 % after 120 seconds: 50 * 120 / 50 = 120, plus 60 is 180, times
      // 1.1 / 60 * 0.5 is 1.65, so v is 1 and the bounds are 2 and 4.
      float estimate = report.progress > 0.0f
                           ? (100.0f - report.progress) * static_cast<float>(elapsed) /
                                 report.progress
                           : kEstimateWithoutProgress;
      estimate += 60.0f;
      const int32_t v = WholeNumber(estimate * 1.1f / 60.0f * 0.5f);
      // Doubled in 64 bits because v can be as large as 2147483520.
      const int64_t twice = 2 * static_cast<int64_t>(v);
      // The smaller value wins, so a slowdown doesn't raise the bounds that were already shown.
      minutesLeftMin = static_cast<int32_t>(std::min<int64_t>(minutesLeftMin, twice));
      minutesLeftMax = static_cast<int32_t>(std::min<int64_t>(minutesLeftMax, twice + 2));
      report.minutesMin = minutesLeftMin;
      report.minutesMax = minutesLeftMax;
    }
  }

  if (report.showToast) {
    sendMessageToView("showInstallCompleteToast", "");
    host().ingestWrapper().sendEvent("", "UserSignals:OVD-Installed", "render", "toast",
                                     std::to_string(WholeNumber(report.progress)), {});
  }
  host().setCurrentScreen(MAIN_SCREEN);
  char progressText[64];
  std::snprintf(progressText, sizeof progressText, "%f", static_cast<double>(report.progress));
  Json::Value data(Json::objectValue);
  data["progressDescription"] = report.descriptionKey;
  data["progress"] = progressText;
  data["minutesLeftMin"] = std::to_string(report.minutesMin);
  data["minutesLeftMax"] = std::to_string(report.minutesMax);
  data["isToastTimerNeeded"] = kind == 3 || (kind == 0 && value < 100);
  data["slowDownProgress"] = kind == 1;
  sendMessageToView("updateProgress", json_members::WriteCompactJson(data));
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, "ViewMediatorUI",
                 "updateProgress Msg send with progress : %s", progressText);
  const int32_t whole = WholeNumber(report.progress);
  // The dock takes an unsigned number; a negative percentage would wrap to a huge one.
  dockTile.update(static_cast<uint64_t>(std::max(whole, 0)));
  host().syncProgress(whole, report.minutesMin, report.minutesMax);
}
