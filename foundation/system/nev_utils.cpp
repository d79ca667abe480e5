/*
 * Finds out whether the shared temporary folder can be used, and reads the mode bits of that
 * folder and of the one it resolves to. The static NEVUtils calls look both paths up anew each
 * time and pass them to a TmpFolderChecks, which does the work and the logging. The accessibility
 * check first tries to make a folder; only when that fails does it compare the two permission
 * texts with fixed healthy values.
 */
#include "foundation/system/nev_utils.h"

#include <climits>
#include <cstdlib>

#include "foundation/files/file_utils.h"
#include "foundation/text/string_utils.h"

namespace {

constexpr const char* kCategory = "NEVUtils";

// The real sticky folder is 01777. The name programs use is either a link to it with the mode
// 0755 (the original platform) or that folder itself (this system).
constexpr const char* kHealthyPrivateTmp = "1023";
// In decimal, 0755 is 7 * 64 + 5 * 8 + 5 = 493, and 01777 is 512 + 511 = 1023.
constexpr const char* kHealthyTmpLink = "493";

// realpath needs the item to exist. Its failure becomes an empty string, which the checks treat as
// a failed lookup.
std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

}  // namespace

TmpFolderLocations SystemTmpFolderLocations() {
  TmpFolderLocations locations;
  if (FileUtils::GetFolderPath(FOLDER_TMP, locations.tmp)) {
    locations.privateTmp = ResolvedPath(locations.tmp);
  }
  return locations;
}

bool TmpFolderChecks::getPrivateTmpDirectoryPermission(std::string& text) const {
  // A path that was not found gets its own message, so the log tells it apart from a mode that
  // could not be read.
  if (locations_.privateTmp.empty()) {
    LogToInstaller(log_, tarvo::kLogLevelError, kCategory,
                   "Inside getPrivateTmpDirectoryPermission. Error in fetching privateTmp path");
    return false;
  }
  if (!FileUtils::GetPosixPermissionsString(locations_.privateTmp, text)) {
    LogToInstaller(log_, tarvo::kLogLevelError, kCategory,
                   "Inside getPrivateTmpDirectoryPermission. Error in fetching privateTmp "
                   "permission");
    return false;
  }
  // The path in the message is fixed text; the mode is that of whatever folder privateTmp holds.
  LogToInstaller(log_, tarvo::kLogLevelInfo, kCategory,
                 "Inside getPrivateTmpDirectoryPermission. Permission of /private/tmp is %s",
                 text.c_str());
  return true;
}

bool TmpFolderChecks::getTmpDirectoryPermission(std::string& text) const {
  if (locations_.tmp.empty()) {
    LogToInstaller(log_, tarvo::kLogLevelError, kCategory,
                   "Inside getTmpDirectoryPermission. Error in fetching tmp path");
    return false;
  }
  if (!FileUtils::GetPosixPermissionsString(locations_.tmp, text)) {
    LogToInstaller(log_, tarvo::kLogLevelError, kCategory,
                   "Inside getTmpDirectoryPermission. Error in fetching tmp permission");
    return false;
  }
  LogToInstaller(log_, tarvo::kLogLevelInfo, kCategory,
                 "Inside getTmpDirectoryPermission. Permission of /tmp is %s", text.c_str());
  return true;
}

bool TmpFolderChecks::isTmpAccessible() const {
  std::string guid;
  std::string probe = locations_.tmp;
  // The steps stop at the first failure. Which one failed makes no difference, since the
  // permission texts decide next.
  if (StringUtils::utilCreateGUID(guid) && FileUtils::AppendPathComponent(probe, guid) &&
      FileUtils::CreateDirectoryPath(probe, false, nullptr)) {
    return true;
  }
  std::string privateTmp;
  std::string tmp;
  // The results can be ignored: both texts start out empty, and an empty text equals neither
  // healthy value.
  getPrivateTmpDirectoryPermission(privateTmp);
  getTmpDirectoryPermission(tmp);
  // The real folder has to be 1023, while the name may be 493 or 1023. So 1023 with 493 passes,
  // and 511 with 493 does not.
  if (privateTmp == kHealthyPrivateTmp && (tmp == kHealthyTmpLink || tmp == kHealthyPrivateTmp)) {
    return true;
  }
  LogToInstaller(log_, tarvo::kLogLevelInfo, kCategory,
                 "Inside isTmpAccessible. /tmp(%s) & /private/tmp(%s) are inaccessible on the "
                 "machine",
                 tmp.c_str(), privateTmp.c_str());
  return false;
}

bool NEVUtils::getPrivateTmpDirectoryPermission(std::string& text, const InstallerLogEntry& log) {
  return TmpFolderChecks(SystemTmpFolderLocations(), log).getPrivateTmpDirectoryPermission(text);
}

bool NEVUtils::getTmpDirectoryPermission(std::string& text, const InstallerLogEntry& log) {
  return TmpFolderChecks(SystemTmpFolderLocations(), log).getTmpDirectoryPermission(text);
}

bool NEVUtils::isTmpAccessible(const InstallerLogEntry& log) {
  return TmpFolderChecks(SystemTmpFolderLocations(), log).isTmpAccessible();
}
