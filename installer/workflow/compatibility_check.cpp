/*
 * Walks the catalogue's versions in order and settles on the first applicable one this machine can
 * take. A version with a compatibility script is judged by that script, the others by comparing
 * the running OS with their range list. A refusal moves on to the next version, except a blocking
 * one, which ends the walk. The hardware summary can be fetched ahead on a thread, which a script
 * run joins first. The reason and the minimum OS come from the first applicable version alone,
 * while the property maps collect findings from older versions too.
 */
#include "installer/workflow/compatibility_check.h"

#include "foundation/system/hardware_summary.h"
#include "foundation/system/os_facts.h"
#include "foundation/text/json_members.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/version_utils.h"
#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/neighbours/online_services.h"

namespace {

constexpr char kCategory[] = "CompatibilityCheck";

template <typename... Args>
void Log(tarvo::LogLevel level, const char* format, Args... args) {
  LogToInstaller(InstallerLogHook, level, kCategory, format, args...);
}

using json_members::MemberText;
using json_members::WriteCompactJson;

// Turns "2.1" into "2_1", so that a version can be the tail of a property name such as
// failingParams_2_1.
std::string VersionKey(std::string version) {
  for (char& c : version) {
    if (c == '.') c = '_';
  }
  return version;
}

// Keeps the lowest bound seen so far; an empty minimum stands for none yet. From 10.14 and then
// 10.9 it ends at 10.9, since versions are compared by number and not as text.
void LowerMinimum(std::string& minimumOS, const std::string& bound) {
  if (minimumOS.empty() || CompareVersionStrings(minimumOS, bound) > 0) {
    minimumOS = bound;
    Log(tarvo::kLogLevelDebug, "Updating minimumOSVersionRequired to: %s", minimumOS.c_str());
  }
}

}  // namespace

CompatibilityCheck::CompatibilityCheck(ApplicationContext& context,
                                       std::chrono::milliseconds scriptTimeLimit)
    : context_(context), scriptTimeLimit_(scriptTimeLimit) {}

// The thread works through a raw pointer to this object and writes hardwareSummary_, so it must
// have ended before the members go away.
CompatibilityCheck::~CompatibilityCheck() {
  if (fetchThread_.GetThreadHandle()) fetchThread_.Stop(nullptr, false);
}

// Passing false takes the branch that does the work on the current thread; true would try to start
// another thread from inside this one.
void CompatibilityCheck::fetchThreadProc(void* self) {
  static_cast<CompatibilityCheck*>(self)->fetchHardwareSummary(false);
}

bool CompatibilityCheck::fetchHardwareSummary(bool onThread) {
  if (onThread) {
    if (fetchThread_.GetThreadHandle()) fetchThread_.Stop(nullptr, false);
    if (!fetchThread_.Start(&CompatibilityCheck::fetchThreadProc, this, nullptr)) {
      Log(tarvo::kLogLevelWarn, "failed to create a new Fetch Hardware Summary Workflow thread.");
      return false;
    }
    return true;
  }
  Log(tarvo::kLogLevelInfo, "Fetching Hardware Summary");
  if (!HardwareUtils::FetchHardwareSummary(hardwareSummary_, context_.logger(),
                                           InstallerLogHook)) {
    Log(tarvo::kLogLevelError, "Failed to get HardwareUtils JSON");
  }
  Log(tarvo::kLogLevelInfo, "Fetching Hardware Summary done");
  return true;
}

// Runs the script's checkCompatibility function with two texts and maps the checkResult member of
// its answer to a verdict. A run that fails, an answer that is no JSON object and an unknown
// checkResult end as kScriptNoVerdict, which checkSystemCompatibility treats as installable.
// Messages and failing types are appended, so the caller passes fresh objects for each version.
int CompatibilityCheck::runCompatibilityScript(const std::string& script,
                                               CompatibilityReason& reason,
                                               std::string& failingTypes) {
  Log(tarvo::kLogLevelTrace, "Waiting to executing script for hardware checks");
  // The join comes before the script is looked at, so it happens even for an empty one; after it
  // hardwareSummary_ no longer changes under the reader.
  if (fetchThread_.GetThreadHandle()) fetchThread_.Stop(nullptr, false);
  if (script.empty()) {
    Log(tarvo::kLogLevelWarn, "Empty compatibilityCheckScript. Skipping check.");
    return kScriptNoVerdict;
  }
  Json::Value clientInfo(Json::objectValue);
  clientInfo["context"] = "NEV";
  clientInfo["locale"] = context_.locale;
  const std::string clientInfoText = WriteCompactJson(clientInfo);
  Log(tarvo::kLogLevelInfo, "clientInfoJsonString: %s:", clientInfoText.c_str());

  Log(tarvo::kLogLevelTrace, "Executing script for hardware checks");
  std::string resultText;
  // The script comes from the catalogue: it runs in a bare context under a CPU-time limit, and
  // a script that runs out of time counts as one that failed to run.
  if (!JSUtils::ExecuteScriptFunction(script, "checkCompatibility",
                                      {clientInfoText, hardwareSummary_}, resultText,
                                      context_.logger(), scriptTimeLimit_)) {
    Log(tarvo::kLogLevelWarn,
        "Script execution for checking system requirements has failed. Assuming system "
        "requirements are satisfied");
    return kScriptNoVerdict;
  }
  Log(tarvo::kLogLevelInfo,
      "Script execution for checking system requirements has succeeded with result: %s.",
      resultText.c_str());
  Json::Value result;
  if (!json_members::ParseJson(resultText, result) || !result.isObject()) return kScriptNoVerdict;
  const std::string checkResult = MemberText(result, "checkResult");
  if (checkResult == "success") return kScriptSuccess;

  // The URL is added to a copy that is only logged; the result read below stays as the script gave
  // it.
  Json::Value logged = result;
  if (ProductsData* products = context_.productsData()) {
    logged["systemRequirementURL"] = products->getSystemRequirementURL();
  }
  Log(tarvo::kLogLevelInfo, "New json as a result of js execution and sys Requiremnt url: %s.",
      WriteCompactJson(logged).c_str());

  // The script's result comes from the network: nothing in it is taken on trust.
  const Json::Value* failingList = json_members::FindMember(result, "failingList");
  if (failingList != nullptr && failingList->isArray()) {
    for (Json::ArrayIndex i = 0; i < failingList->size(); ++i) {
      // An entry without a usable text still takes its place as an empty one, so two such entries
      // give " ," and two empty messages.
      failingTypes += MemberText((*failingList)[i], "type");
      if (i + 1 < failingList->size()) failingTypes += " ,";
      reason.messages.push_back(MemberText((*failingList)[i], "message"));
    }
  }
  if (checkResult == "warn") {
    reason.code = 0;
    return kScriptWarn;
  }
  if (checkResult == "fail") {
    reason.code = 1;
    return MemberText(result, "action") == "block" ? kScriptFailBlock : kScriptFailNoBlock;
  }
  return kScriptNoVerdict;
}

// Tries the ranges in order and returns at the first match, so minimumOS covers only the ranges up
// to that one. For 10.12.6 against 10.13-10.15 and 11.0- nothing matches and the minimum is 10.13,
// the lower of 10.13 and 11.0.
bool CompatibilityCheck::checkOSRanges(const std::vector<std::string>& ranges,
                                       const std::string& currentOS, std::string& minimumOS) {
  if (ranges.empty()) {
    Log(tarvo::kLogLevelInfo, "No range list to check. So assuming it to satisfy OS Requirements");
    return true;
  }
  for (const std::string& range : ranges) {
    Log(tarvo::kLogLevelDebug, "Checking for Range is: %s", range.c_str());
    if (range.empty()) continue;
    std::vector<std::string> parts;
    // The number of parts tells the form: one for an exact version, two for a range in which
    // either end may be empty. Three, as in 1-2-3, match nothing and leave the minimum alone.
    SplitString(parts, range, "-");
    bool matches = false;
    if (parts.size() == 1) {
      LowerMinimum(minimumOS, parts[0]);
      matches = CompareVersionStrings(currentOS, parts[0]) == 0;
    } else if (parts.size() == 2) {
      const std::string& low = parts[0];
      const std::string& high = parts[1];
      if (!low.empty()) LowerMinimum(minimumOS, low);
      const bool aboveLow = CompareVersionStrings(currentOS, low) >= 0;
      matches = high.empty() ? aboveLow : aboveLow && CompareVersionStrings(currentOS, high) <= 0;
    }
    if (matches) {
      Log(tarvo::kLogLevelDebug, "Validated Range is: %s", range.c_str());
      return true;
    }
  }
  return false;
}

int CompatibilityCheck::checkSystemCompatibility(CompatibilityReason& reason,
                                                 std::string& minimumOS,
                                                 AnalyticsParams& etsProperties,
                                                 AnalyticsParams& ingestProperties) {
  OSVersion osVersion;
  GetCurrentOSVersion(osVersion);
  std::string currentOS;
  GetOSVersionStringFromOSVersion(osVersion, currentOS);

  ProductsData* products = context_.productsData();
  // Without product data the list is empty and the function returns below, so the loop can use
  // products without a null check.
  const std::vector<std::string> versions =
      products != nullptr ? products->getProductVersions() : std::vector<std::string>{};
  if (versions.empty()) {
    Log(tarvo::kLogLevelInfo, "Product Version List is empty. So returning true for OS Checks ");
    return kLatestVersionFits;
  }

  // Stays true until the first applicable version is turned down. Versions that are not applicable
  // do not clear it, so with 3.0 not applicable, 2.1 counts as the latest.
  bool latestPending = true;
  for (const std::string& version : versions) {
    if (!products->isVersionApplicable(version)) continue;
    const bool isLatest = latestPending;
    if (isLatest) {
      etsProperties["latestApplicableVersion"] = version;
      ingestProperties["ovi.latest_applicable_version"] = version;
    }
    Log(tarvo::kLogLevelDebug, "Getting CompatibilityCheckScript for version '%s'",
        version.c_str());
    const std::string script = products->getCompatibilityCheckScript(version);
    bool installable = false;
    if (!script.empty()) {
      // Filled per version and copied to the caller's reason only for the latest, so an older
      // version's messages do not replace those.
      CompatibilityReason versionReason;
      std::string failingTypes;
      const int verdict = runCompatibilityScript(script, versionReason, failingTypes);
      const auto recordFailingTypes = [&] {
        const std::string key = VersionKey(version);
        etsProperties["failingParams_" + key] = failingTypes;
        ingestProperties["ovi.failing_params_" + key] = failingTypes;
      };
      switch (verdict) {
        case kScriptSuccess:
          installable = true;
          break;
        // A script that gives no answer does not keep the product off the machine: the error is
        // recorded and the version counts as installable.
        case kScriptNoVerdict:
          etsProperties["executionError"] = "true";
          ingestProperties["ovi.execution_error"] = "true";
          Log(tarvo::kLogLevelWarn, "Some error occured while executing script");
          installable = true;
          break;
        case kScriptFailBlock:
          Log(tarvo::kLogLevelWarn, "Current system is incompatibile for version '%s'. Showing error.",
              version.c_str());
          // No comma follows, unlike in the lists of skipped versions, because the walk ends here
          // and adds one blocking version at most.
          etsProperties["versionBlocking"] += version;
          ingestProperties["ovi.version_blocking"] += version;
          recordFailingTypes();
          if (isLatest) reason = versionReason;
          return kNoVersionFits;
        // A warn lands here together with a non-blocking fail: both pass over the version.
        default:
          Log(tarvo::kLogLevelWarn,
              "Current system is incompatibile for version '%s'. Checking previous versions.",
              version.c_str());
          etsProperties["versionsSkippedDueToScript"] += version + ",";
          ingestProperties["ovi.versions_skipped_due_to_script"] += version + ",";
          recordFailingTypes();
          if (isLatest) {
            reason = versionReason;
            latestPending = false;
          }
          break;
      }
    } else {
      Log(tarvo::kLogLevelInfo,
          "CompatibilityCheckScript not present for version '%s'. Getting OS Range List.",
          version.c_str());
      std::string versionMinimum;
      installable =
          checkOSRanges(products->getOSVersionRanges(version), currentOS, versionMinimum);
      if (!installable) {
        etsProperties["versionsSkippedDueToOSRange"] += version + ",";
        ingestProperties["ovi.versions_skipped_due_to_os_range"] += version + ",";
        if (isLatest) {
          // Below the lowest bound a newer OS would help, so the minimum is reported, as for
          // 10.12.6 against 10.13. In a gap, such as 10.13.1 between 10.11-10.12 and 10.14-, the
          // lowest bound 10.11 is already met and naming it would mislead, so minimumOS is left
          // alone.
          if (CompareVersionStrings(currentOS, versionMinimum) < 0) {
            Log(tarvo::kLogLevelWarn,
                "Current OS '%s' is incompatibile for version '%s'. Minimum required OS is '%s'. "
                "Checking previous versions.",
                currentOS.c_str(), version.c_str(), versionMinimum.c_str());
            minimumOS = versionMinimum;
          } else {
            Log(tarvo::kLogLevelWarn,
                "Current OS '%s' is incompatibile for version '%s' and it lies in between "
                "required OS ranges. Checking previous versions.",
                currentOS.c_str(), version.c_str());
          }
          latestPending = false;
        } else {
          Log(tarvo::kLogLevelWarn,
              "Current OS '%s' is incompatibile for version '%s'. Checking previous versions.",
              currentOS.c_str(), version.c_str());
        }
      }
    }
    if (installable) {
      etsProperties["versionGettingInstalled"] = version;
      ingestProperties["ovi.version_getting_installed"] = version;
      if (isLatest) {
        Log(tarvo::kLogLevelInfo, "Latest product version '%s' can be installed", version.c_str());
        return kLatestVersionFits;
      }
      Log(tarvo::kLogLevelInfo, "Previous product version '%s' can be installed", version.c_str());
      return kOlderVersionFits;
    }
  }
  // Reached when each applicable version was passed over, and also when the list had versions but
  // none was applicable.
  Log(tarvo::kLogLevelWarn, "All the versions are incompatibile. Showing Error.");
  return kNoVersionFits;
}
