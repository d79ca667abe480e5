/*
 * Opens and closes the installer log of one run. Construction registers a file target under a
 * target list, hands a logger on the same list to the log callback and only then writes the start
 * banner. Destruction writes its last lines while the target is still registered, then detaches
 * the target and the logger from their users before deleting them.
 */
#include "installer/log/installer_log_setup.h"

#include <string>

#include "foundation/files/file_utils.h"
#include "foundation/logging/log_folders.h"
#include "foundation/logging/log_target_registry.h"
#include "foundation/security/root_run_policy.h"
#include "installer/log/installer_log.h"

namespace {

constexpr const char* kTargetList = "NEVB_Logs";
constexpr const char* kLogFileName = "NEV.log";
constexpr const char* kInstallerVersion = "2.3.0.17";

}  // namespace

InstallerLogSetup::InstallerLogSetup(bool isAdmin) {
  std::string folder;
  // A folder that cannot be made is not reported here: the target then fails to open its file.
  tarvo::GetDefaultLogFolder(folder);
  logTarget_ = std::make_unique<tarvo::LogTargetDefault>(kTargetList);
  logTarget_->SetLogFile(kLogFileName, folder.c_str());
  logTarget_->SetLogLevel(tarvo::kLogLevelInfo);
  tarvo::LogTargetRegistry::GetInstance().AddLogTarget(logTarget_.get());

  logger_ = std::make_unique<tarvo::Logger>(kTargetList, "", isAdmin ? "Admin" : "Setup", "Setup",
                                            "ApplicationContext");
  SetInstallerLogger(logger_.get());
  SetRootRunRefusalLog(&InstallerLogHook);
  logger_->Info("*********************** Workflow start. Version: %s **************************",
                kInstallerVersion);

  // Failures to make or give away these folders are not the log's concern.
  for (FolderId id : {FOLDER_USER_ZELVO, FOLDER_USER_Tarvo}) {
    std::string path;
    FileUtils::GetOrCreateFolderPath(id, path, true);
  }
}

InstallerLogSetup::~InstallerLogSetup() {
  logger_->Info("*********************** Workflow end. Version: %s **************************",
                kInstallerVersion);
  // The line goes in as an argument, so a percent sign in it is written as text.
  if (!closingLine_.empty()) logger_->Info("%s", closingLine_.c_str());
  tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(logTarget_.get());
  logTarget_.reset();
  SetRootRunRefusalLog(nullptr);
  // This waits for log calls that still hold the shared lock; later ones find a null logger and
  // return, so nothing writes through the logger when it is deleted next.
  SetInstallerLogger(nullptr);
  logger_.reset();
}
