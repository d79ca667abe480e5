/*
 * Finds the folder a log is written to and lets marker files lower its threshold. The default
 * folder lies below the user's Logs folder, so it fails when that lookup fails. LevelAfterMarkers
 * gets its folder from the caller and only checks up to four names in it, changing nothing on
 * disk.
 */
#include "foundation/logging/log_folders.h"

#include <sys/stat.h>

#include <algorithm>

#include "foundation/files/file_utils.h"

namespace tarvo {
namespace {

// stat follows links, so a link to a regular file counts too.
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
  if ((!FileUtils::PathExistsWithFolderFlag(path, isFolder) || !isFolder) &&
      !FileUtils::CreateConsoleUserFolders(path)) {
    return false;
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
    // std::min protects a lower level: at 10 with only a ".debug" marker, min(10, 20) stays 10.
    if (IsRegularFile(userLogsFolder + "/" + marker.name)) return std::min(level, marker.lowersTo);
  }
  return level;
}

}  // namespace tarvo
