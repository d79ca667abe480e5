/*
 * Turns install sizes into percentages for the progress bar and sends them to the view as JSON. An
 * in-app installer gets a three-way split computed from the sizes; any other installer either
 * sends the default of 100, 0 and 0 or, when the asynchronous install is supported, sends nothing.
 */
#include "installer/install/install_weightage.h"

#include "foundation/text/json_members.h"
#include "foundation/text/version_utils.h"
#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/neighbours/view_mediator.h"

namespace {

constexpr char kCategory[] = "WorkflowManager";
// What the asynchronous install and its share weigh against the package sizes.
constexpr uint64_t kAsyncInstallBytes = 145000000;
// kAsyncInstallBytes times 100, so dividing it by the total gives a percentage directly.
constexpr uint64_t kAsyncShareNumerator = 14500000000;

}  // namespace

// The fixed asynchronous part keeps the total above zero even when both sizes are 0. The first two
// shares round down and the product takes the remainder, so the three always add up to 100.
InstallWeightage InAppInstallWeightage(uint64_t zovSize, uint64_t productSize) {
  const uint64_t total = zovSize + productSize + kAsyncInstallBytes;
  InstallWeightage weightage;
  weightage.zov = zovSize * 100 / total;
  weightage.async = kAsyncShareNumerator / total;
  weightage.product = 100 - weightage.zov - weightage.async;
  return weightage;
}

bool IsAsyncInstallSupported(int32_t installMode, const std::string& version) {
  if (installMode == ApplicationContext::kInstallModeESD) return false;
  VersionInfo parsed;
  ParseVersionString(version, parsed);
  // Major and minor are tested separately: 6.0 fails on its minor number although it is higher
  // than 5.1.
  return parsed.major >= 5 && parsed.minor > 0;
}

void UpdateInstallWeightage(ApplicationContext& context, uint64_t zovSize) {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Inside updateInstallWeightage, ZOV Size : %ld", static_cast<long>(zovSize));
  // Starts as 100, 0 and 0, which is what goes out when neither branch below changes it.
  InstallWeightage weightage;
  if (context.configXml.isInAppInstaller()) {
    const uint64_t productSize = context.configXml.getProductSize();
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "Inside updateInstallWeightage, productSize : %ld",
                   static_cast<long>(productSize));
    weightage = InAppInstallWeightage(zovSize, productSize);
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "Inside updateInstallWeightage, zovInstallWeightage : %llu , "
                   "asyncInstallWeightage : %llu ,productWeightage : %llu",
                   static_cast<unsigned long long>(weightage.zov),
                   static_cast<unsigned long long>(weightage.async),
                   static_cast<unsigned long long>(weightage.product));
  } else if (IsAsyncInstallSupported(context.installMode, context.getSelfUpdateVersion())) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "Inside updateInstallWeightage, installWeightage is default");
    return;
  }
  Json::Value shares(Json::objectValue);
  // The shares travel as JSON strings, not numbers; a share of 20 is sent as "20".
  shares["zovWeightage"] = std::to_string(weightage.zov);
  shares["asyncWeightage"] = std::to_string(weightage.async);
  shares["productWeightage"] = std::to_string(weightage.product);
  // The context may have no view, in which case the shares are dropped.
  if (IViewMediator* view = context.viewMediator()) {
    view->updateInstallWeightage(json_members::WriteCompactJson(shares));
  }
}
