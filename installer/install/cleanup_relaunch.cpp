/*
 * Prepares and starts a copy of the installer that can clean up after this process.
 * relaunchFromTempCopy drives it: buildCleanupArguments turns the context's mount point, this
 * process's ID and perhaps the image path into options, copyInstallerToTempFolder duplicates the
 * bundle, and the launcher starts the duplicate. A false or an empty path from either step ends
 * the attempt, with the reason in the log.
 */
#include "installer/install/cleanup_relaunch.h"

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/files/file_utils.h"
#include "foundation/text/string_utils.h"
#include "foundation/threads/process_utils.h"
#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"

namespace {

constexpr char kCategory[] = "CleanupRelaunch";

template <typename... Args>
void Log(tarvo::LogLevel level, const char* format, Args... args) {
  LogToInstaller(InstallerLogHook, level, kCategory, format, args...);
}

}  // namespace

CleanupRelaunch::CleanupRelaunch(ApplicationContext& context, Launcher launcher)
    : context_(context), launcher_(std::move(launcher)) {
  if (!launcher_) {
    // The lambda refers to the context itself, not to the constructor's parameter, so it stays
    // usable after construction as long as the context lives; context_ has the same need.
    launcher_ = [&context](const std::string& executable,
                           const std::vector<std::string>& arguments) {
      int errorCode = 0;
      int exitStatus = 0;
      return ProcessUtils::LaunchProcess(executable, arguments, errorCode, false, exitStatus,
                                         false, context.logger());
    };
  }
}

bool CleanupRelaunch::buildCleanupArguments(std::vector<std::string>& arguments) {
  const std::string& mountPoint = context_.dmgMountPoint;
  // Checked before anything is appended, so on this failure the caller's list is untouched.
  if (mountPoint.empty()) {
    Log(tarvo::kLogLevelInfo, "Could not get mount path for unmounting\n");
    return false;
  }
  Log(tarvo::kLogLevelDebug, "mounted path %s\n", mountPoint.c_str());
  const pid_t pid = getpid();
  if (pid == -1) {
    Log(tarvo::kLogLevelError, "Could not get self PID for unmounting\n");
    return false;
  }
  const std::string pidText = std::to_string(pid);
  // Each option is one list element, so a mount point with a space, such as "/Volumes/Zelvo
  // Orvane", needs no quoting here.
  arguments.push_back("--volumeName=" + mountPoint);
  arguments.push_back("--parentPID=" + pidText);
  // The image is named for deletion only in normal mode; in any other mode the copy gets two
  // options.
  if (context_.installMode == ApplicationContext::kInstallModeNormal &&
      !context_.dmgFilePath.empty()) {
    arguments.push_back("--deleteDmgPath=" + context_.dmgFilePath);
  }
  Log(tarvo::kLogLevelDebug, "self pid %s", pidText.c_str());
  return true;
}

std::string CleanupRelaunch::copyInstallerToTempFolder() {
  std::string guid;
  std::string folder;
  // A new folder only ours can enter: one that is there already may have been prepared by
  // someone else, so it is refused.
  if (!StringUtils::utilCreateGUID(guid) || !FileUtils::GetFolderPath(FOLDER_TMP, folder) ||
      !FileUtils::CreateDirectoryPath(folder, false) ||
      !FileUtils::AppendPathComponent(folder, guid) || mkdir(folder.c_str(), 0700) != 0) {
    Log(tarvo::kLogLevelDebug, "failed to crate Temp Location for copying app");
    return "";
  }
  Log(tarvo::kLogLevelDebug, "Temp Location for copying app is %s", folder.c_str());
  const std::string self = context_.bundlePath();
  Log(tarvo::kLogLevelDebug, "app self path %s", self.c_str());
  const size_t slash = self.find_last_of('/');
  // "/Applications/Install.app" gives "Install.app". A path ending in a slash gives an empty name,
  // which is refused before the copy.
  const std::string name = slash == std::string::npos ? self : self.substr(slash + 1);
  Log(tarvo::kLogLevelDebug, "app name %s", name.c_str());
  std::string copy = folder;
  if (name.empty() || !FileUtils::AppendPathComponent(copy, name) ||
      !FileUtils::CopyFolderWithDitto(self, copy)) {
    const std::string executable = copy + "/Contents/MacOS/Install";
    Log(tarvo::kLogLevelError, "Error while copying app at temp location %s \n",
        executable.c_str());
    return "";
  }
  const std::string executable = copy + "/Contents/MacOS/Install";
  Log(tarvo::kLogLevelInfo, "Copying App Successful at temp location %s \n ", executable.c_str());
  return executable;
}

void CleanupRelaunch::relaunchFromTempCopy() {
  std::vector<std::string> arguments;
  // The arguments come first because they are cheap and can fail: without a mount point no bundle
  // is copied.
  if (!buildCleanupArguments(arguments)) return;
  const std::string executable = copyInstallerToTempFolder();
  if (executable.empty()) return;
  Log(tarvo::kLogLevelDebug, "Launching the app at temp location %s", executable.c_str());
  launcher_(executable, arguments);
}
