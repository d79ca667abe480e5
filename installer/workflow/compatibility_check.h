#ifndef INSTALLER_WORKFLOW_COMPATIBILITY_CHECK_H_
#define INSTALLER_WORKFLOW_COMPATIBILITY_CHECK_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/script/js_utils.h"
#include "foundation/threads/utility_thread.h"
#include "installer/workflow/neighbours/analytics.h"

class ApplicationContext;

// Why no version fits, for the alert: the script's reason code (-1 when no script gave a
// verdict) and one message per failing requirement.
struct CompatibilityReason {
  int32_t code = -1;
  std::vector<std::string> messages;
};

// Decides which version of the requested product this machine can take. The catalogue lists the
// product's versions, newest first; each carries either a compatibility script (run with the
// machine's hardware summary) or a list of operating-system ranges. The findings also go into
// two property maps, one per analytics back end.
//
// Thread safety: owned and called by the workflow thread. The hardware summary is built on the
// check's own thread, which the script run joins before it reads the summary; the destructor
// joins it too.
class CompatibilityCheck {
 public:
  // Verdicts of one script run.
  static constexpr int kScriptSuccess = 0;
  static constexpr int kScriptNoVerdict = 1;
  static constexpr int kScriptFailBlock = 2;
  static constexpr int kScriptWarn = 3;
  static constexpr int kScriptFailNoBlock = 4;
  // Results of the whole check.
  static constexpr int kLatestVersionFits = 0;
  static constexpr int kNoVersionFits = 1;
  static constexpr int kOlderVersionFits = 2;

  // Each run of a catalogue script is stopped after `scriptTimeLimit` of CPU time and then
  // counts as a script that gave no verdict.
  explicit CompatibilityCheck(ApplicationContext& context,
                              std::chrono::milliseconds scriptTimeLimit =
                                  JSUtils::kDefaultTimeLimit);
  ~CompatibilityCheck();
  CompatibilityCheck(const CompatibilityCheck&) = delete;
  CompatibilityCheck& operator=(const CompatibilityCheck&) = delete;

  // With `onThread`: joins an earlier fetch and builds the summary on a new thread; false when
  // the thread cannot start (the scripts then get an empty summary). Without: builds it here.
  bool fetchHardwareSummary(bool onThread);

  // 0 the latest applicable version fits, 1 none fits, 2 an older one fits. `reason` and
  // `minimumOS` are written only for the latest applicable version.
  int checkSystemCompatibility(CompatibilityReason& reason, std::string& minimumOS,
                               AnalyticsParams& etsProperties, AnalyticsParams& ingestProperties);

  // The verdict of one script; `failingTypes` gets the failing requirement types joined by " ,".
  int runCompatibilityScript(const std::string& script, CompatibilityReason& reason,
                             std::string& failingTypes);

  // True when `currentOS` lies in one of `ranges` ("low-high", "low-" or "version"), or the list
  // is empty. `minimumOS` is lowered to the lowest lower bound seen.
  static bool checkOSRanges(const std::vector<std::string>& ranges, const std::string& currentOS,
                            std::string& minimumOS);

 private:
  static void fetchThreadProc(void* self);

  ApplicationContext& context_;
  const std::chrono::milliseconds scriptTimeLimit_;
  std::string hardwareSummary_;
  UtilityThread fetchThread_{false};
};

#endif  // INSTALLER_WORKFLOW_COMPATIBILITY_CHECK_H_
