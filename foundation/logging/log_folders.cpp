#include "foundation/logging/log_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "foundation/files/file_utils.h"
#include "foundation/files/folder_walk.h"
#include "foundation/files/switch_to_login_user_guard.h"
#include "platform/session/console_user.h"

namespace tarvo {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

bool GetUserLogsFolder(std::string& folder) {
  return FileUtils::GetFolderPath(FOLDER_USER_LOGS, folder);
}

bool GetDefaultLogFolder(std::string& folder) {
  std::string logs;
  if (!GetUserLogsFolder(logs)) return false;
  const std::string path = logs + "/Orvane/ZOV";
  bool isFolder = false;
  if (!FileUtils::PathExistsWithFolderFlag(path, isFolder) || !isFolder) {
    // Made with the console user's own rights, so nothing the user planted on the way can
    // redirect it.
    const SwitchToLoginUserGuard guard;
    folder_walk::NewFolderAttributes attributes;
    attributes.mode = 0755;
    if (const std::optional<platform::ConsoleUser> user = platform::GetConsoleUser()) {
      attributes.setOwner = true;
      attributes.uid = user->uid;
      attributes.gid = user->gid;
    }
    if (!folder_walk::CreateFolders(path, &attributes).IsValid()) return false;
  }
  folder = path;
  return true;
}

LogLevel LevelAfterMarkers(LogLevel level, const std::string& userLogsFolder,
                           const std::string& fileName) {
  struct Marker {
    std::string name;
    LogLevel lowersTo;
  };
  const Marker markers[] = {
      {ReplaceFileExtension(fileName, ".trace"), kLogLevelTrace},
      {ReplaceFileExtension(fileName, ".debug"), kLogLevelDebug},
      {"mqt.trace", kLogLevelTrace},
      {"mqt.debug", kLogLevelDebug},
  };
  for (const Marker& marker : markers) {
    if (IsRegularFile(userLogsFolder + "/" + marker.name)) return std::min(level, marker.lowersTo);
  }
  return level;
}

}  // namespace tarvo
