#include "foundation/system/hardware_summary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <optional>

#include "foundation/files/file_utils.h"
#include "foundation/files/folder_walk.h"
#include "foundation/files/switch_to_login_user_guard.h"
#include "foundation/system/hardware_summary_measure.h"
#include "platform/session/console_user.h"

namespace {

using hardware_summary::kLogSubTag;

constexpr const char* kMarkerName = "HWCheckMarker.trace";
constexpr const char* kSummaryFileName = "hardwareConfig.json";
constexpr mode_t kUserFolderMode = 0755;

// The console user's Logs/Orvane/ZOV; empty when the Logs folder cannot be found.
std::string SummaryFolder() {
  std::string folder;
  if (FileUtils::GetFolderPath(FOLDER_USER_LOGS, folder) &&
      FileUtils::AppendPathComponent(folder, "Orvane") &&
      FileUtils::AppendPathComponent(folder, "ZOV")) {
    return folder;
  }
  return "";
}

// The marker lies in the console user's folder: it is read with that user's rights, so a link
// planted there cannot show a root process's files.
bool ReadMarker(const std::string& path, std::string& text) {
  const SwitchToLoginUserGuard guard;
  return FileUtils::ReadFileContent(path, text);
}

// Gives the folder `name` inside `parent` to the user with the mode 0755. The folder is opened
// without following a link, so nothing a link points to is changed.
void GiveFolderToUser(const std::string& parent, const std::string& name,
                      const platform::ConsoleUser& user) {
  const ScopedFd parentFd = folder_walk::OpenFolder(parent);
  if (!parentFd.IsValid()) return;
  const ScopedFd folder = folder_walk::OpenForReading(parentFd.Get(), name);
  if (!folder.IsValid() || fchown(folder.Get(), user.uid, user.gid) != 0) return;
  fchmod(folder.Get(), kUserFolderMode);
}

// "Orvane" and "ZOV" belong to the console user, whoever made them.
void GiveSummaryFoldersToConsoleUser(const std::string& folder) {
  const std::optional<platform::ConsoleUser> user = platform::GetConsoleUser();
  std::string orvane = folder;
  if (!user || !FileUtils::GetParentFolderPath(orvane)) return;
  std::string logs = orvane;
  if (!FileUtils::GetParentFolderPath(logs)) return;
  GiveFolderToUser(logs, "Orvane", *user);
  GiveFolderToUser(orvane, "ZOV", *user);
}

void WriteSummaryFile(const std::string& folder, const std::string& summary,
                      tarvo::Logger* logger) {
  if (!FileUtils::PathExists(folder)) {
    if (!FileUtils::CreateDirectoryPath(folder, true, logger)) {
      tarvo::LogTo(logger, tarvo::kLogLevelError, kLogSubTag,
                   "In HardwareUtils::FetchHardwareSummary. Failed to create directory at path %s",
                   folder.c_str());
      return;
    }
    GiveSummaryFoldersToConsoleUser(folder);
  }
  std::string path = folder;
  if (!FileUtils::AppendPathComponent(path, kSummaryFileName) ||
      !FileUtils::CreateFileWithContentAtPath(path, summary, logger, false)) {
    tarvo::LogTo(logger, tarvo::kLogLevelError, kLogSubTag,
                 "In HardwareUtils::FetchHardwareSummary. CreateFileWithContentAtPath API Failed");
  }
}

}  // namespace

bool HardwareUtils::FetchHardwareSummary(std::string& summary, tarvo::Logger* logger,
                                         const InstallerLogEntry& installerLog) {
  try {
    tarvo::LogTo(logger, tarvo::kLogLevelInfo, kLogSubTag,
                 "Inside HardwareUtils::FetchHardwareSummary");
    const std::string folder = SummaryFolder();
    std::string marker = folder;
    bool isFolder = false;
    if (FileUtils::AppendPathComponent(marker, kMarkerName) &&
        FileUtils::PathExistsWithFolderFlag(marker, isFolder)) {
      LogToInstaller(installerLog, tarvo::kLogLevelInfo, "checkHardwareRequirements",
                     "Loading local file HWCheckMarker.trace...");
      if (ReadMarker(marker, summary)) return true;
    }
    Json::Value document(Json::objectValue);
    document["os"] = hardware_summary::OperatingSystem(logger);
    hardware_summary::Measure(document, logger);
    summary = Json::FastWriter().write(document);
    WriteSummaryFile(folder, summary, logger);
    return true;
  } catch (const std::exception&) {
    tarvo::LogTo(logger, tarvo::kLogLevelError, kLogSubTag,
                 "In HardwareUtils::FetchHardwareSummary. Exception in fetching summary.");
    return false;
  }
}
