#include "installer/app/app_main.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <iostream>

#include "foundation/files/file_utils.h"
#include "foundation/threads/process_utils.h"
#include "installer/app/application_context.h"
#include "installer/config/embedded_payload_extraction.h"
#include "installer/install/suite/desktop_suite.h"
#include "installer/install/suite/ovd_manager.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/neighbours/analytics_events.h"
#include "installer/workflow/workflow_manager.h"
#include "platform/files/scoped_fd.h"
#include "platform/settings/platform_settings.h"

namespace {

constexpr char kCategory[] = "Main";
using analytics_events::kBootStrap;

template <typename... Args>
void Log(tarvo::LogLevel level, const char* format, Args... args) {
  LogToInstaller(InstallerLogHook, level, kCategory, format, args...);
}

bool SilentModeAsked(const ApplicationContext& context) {
  return context.isSilent || context.commandLineParser.hasArgument("mode");
}

void RunPayloadExtraction(ApplicationContext& context) {
  std::string outputPath;
  context.commandLineParser.getArgumentValue("outputPath", outputPath);
  std::string data;
  std::optional<std::string> payload;
  if (context.getEmbeddedData(data)) payload = data;
  WriteExtractedPayload(payload, outputPath, std::cout);
}

void RunCleanup(ApplicationContext& context) {
  std::string pidText;
  std::string volume;
  context.commandLineParser.getArgumentValue("parentPID", pidText);
  context.commandLineParser.getArgumentValue("volumeName", volume);
  // Anything but a decimal number counts as 0: no wait, and never a process group.
  const int64_t pid = ParseParentProcessId(pidText).value_or(0);
  if (pid != -1 && !volume.empty()) {
    if (pid > 0) WaitForParentProcessExit(pid);
    if (volume.back() != '/') volume += '/';
    const auto& tools = platform::GetPlatformSettings().toolPaths;
    const auto tool = tools.find("hdiutil");
    int errorCode = 0;
    int exitStatus = 0;
    if (tool != tools.end()) {
      ProcessUtils::LaunchProcess(tool->second, {"detach", volume, "-quiet"}, errorCode, false,
                                  exitStatus, false, nullptr);
    }
  }
  std::string dmgPath;
  if (context.commandLineParser.getArgumentValue("deleteDmgPath", dmgPath)) {
    Log(tarvo::kLogLevelInfo, "Invoking auto delete of installer dmg file");
    deleteInstallerDmg(dmgPath);
  }
  deleteOwnInstallerCopy(context);
}

std::string DesktopApplicationPath() {
  std::string path;
  FileUtils::GetFolderPath(FOLDER_ORVANE_UTILITY, path);
  FileUtils::AppendPathComponent(path, "ZOV");
  FileUtils::AppendPathComponent(path, "Orvane.app/Contents/MacOS/Orvane");
  return path;
}

void RunLaunchOnly(ApplicationContext& context) {
  context.etsWrapper().sendServiceEvent(analytics_events::kPellLaunch);
  context.ingestWrapper().sendEvent(analytics_events::kPellLaunch, kBootStrap, "check",
                                    "pell-installed", "yes", {});
  // Visible, with the product information, without the install helper's bridge; this run
  // started no desktop service, and nobody waits for the application.
  context.desktopSuite().ovdManager().launchOVD(false, false, false, true);
  context.ingestWrapper().sendEvent(analytics_events::kPellLaunch, kBootStrap, "launch", "pell", "",
                                    {});
}

// The silent run's last line, which a deployment script reads with the exit code: the
// workflow wrote it where it ended, unless it ended without saying how. The log gets it last,
// after everything the teardown still logs.
int FinishSilentRun(ApplicationContext& context, int32_t errorCode) {
  const bool unsaid = context.workflowManager().claimResultLine();
  if (errorCode == 0 && unsaid) errorCode = 1;
  if (errorCode != 0) {
    const std::string line = "Installation failed with error code: " + std::to_string(errorCode);
    if (unsaid) std::cout << line << std::endl;
    context.setLogClosingLine(line);
  } else {
    context.setLogClosingLine("Installation successful.");
  }
  return ExitCodeForErrorCode(errorCode);
}

int RunInstaller(ApplicationContext& context, int argc, const char* const* argv,
                 bool applicationInstalled) {
  if (!context.isChildProcess) {
    context.etsWrapper().sendServiceEvent(analytics_events::kWorkflowStart);
    context.ingestWrapper().sendEvent(analytics_events::kWorkflowStart, kBootStrap, "check",
                                      "pell-installed", applicationInstalled ? "yes" : "no", {});
  }
  if (!context.initialize(argc, argv)) return 1;
  if (context.isSilent) {
    // A workflow that never started cannot report success.
    if (!context.startWorkflow()) return 1;
    return FinishSilentRun(context, context.workflowManager().waitForWorkflowThread());
  }
  if (context.isChildProcess) {
    context.startWorkflow();
    context.messageGateway().waitForTermination();
    return 0;
  }
  return context.runUIApplication();
}

int Run(ApplicationContext& context, int argc, const char* const* argv) {
  if (!context.preInitialize(argc, argv)) {
    context.etsWrapper().sendServiceEvent(analytics_events::kInitFailure);
    context.ingestWrapper().sendErrorEvent(analytics_events::kInitFailure, kBootStrap, "binary", 0,
                                           "nev", "preinitialize-failed", 0, {});
    // A silent run is watched by a script: its failure must not read as success.
    return SilentModeAsked(context) ? 1 : 0;
  }
  const CommandLineParser& options = context.commandLineParser;
  if (options.hasArgument("mode") && !context.isSilent) {
    // Only an installer of the desktop application alone, from an ESD layout, runs silently.
    std::cout << "Cannot install silently: this installer does not install the desktop "
                 "application alone."
              << std::endl;
    return 1;
  }
  if (options.hasArgument("extractEmbeddedData") && options.hasArgument("outputPath")) {
    RunPayloadExtraction(context);
    return 0;
  }
  if (context.isCleanupChild) {
    RunCleanup(context);
    return 0;
  }
  if (context.isChildProcess) {
    context.ingestWrapper().sendEvent(analytics_events::kLaunch, kBootStrap, "click", "binary",
                                      "child", {});
  } else {
    context.etsWrapper().sendServiceEvent(analytics_events::kLaunch);
    context.ingestWrapper().sendEvent(analytics_events::kLaunch, kBootStrap, "click", "binary",
                                      "parent", {});
  }
  const bool installed = FileUtils::PathExists(DesktopApplicationPath());
  if (!context.isTestWorkflow && installed && !context.configXml.isOVDOnly()) {
    RunLaunchOnly(context);
    return 0;
  }
  return RunInstaller(context, argc, argv, installed);
}

}  // namespace

int InstallerMain(int argc, const char* const* argv) {
  // As root, a settings file that was refused would leave the defaults to act on the real
  // system; nothing is touched then, not even the log.
  platform::GetPlatformSettings();
  const std::string settingsNote = platform::GetPlatformSettingsNote();
  if (!settingsNote.empty() && geteuid() == 0) {
    std::cout << "Stopped before changing anything: the platform settings cannot be used ("
              << settingsNote << ")." << std::endl;
    return 1;
  }
  const int code = Run(*ApplicationContext::getInstance(), argc, argv);
  ApplicationContext::destroyInstance();
  return code;
}

void deleteInstallerDmg(const std::string& path) {
  struct stat status {};
  // Only a regular file is an image to delete; a link or a folder named here is left alone.
  if (path.empty() || lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    Log(tarvo::kLogLevelWarn, "Invalid installer dmg location : %s", path.c_str());
    return;
  }
  if (FileUtils::DeleteFile(path)) {
    Log(tarvo::kLogLevelInfo, "Successfully deleted installer dmg file");
  } else {
    Log(tarvo::kLogLevelError, "Unable to delete installer dmg at location : %s", path.c_str());
  }
}

void deleteOwnInstallerCopy(const ApplicationContext& context) {
  std::string folder = context.bundlePath();
  if (!FileUtils::GetParentFolderPath(folder)) return;
  std::string name;
  std::string container = folder;
  std::string tmp;
  FileUtils::GetFileName(folder, name);
  FileUtils::GetParentFolderPath(container);
  FileUtils::GetFolderPath(FOLDER_TMP, tmp);
  struct stat status {};
  // The relaunch copies the installer into a GUID-named folder directly in the temporary
  // folder; any other folder is the user's and is kept.
  if (container != tmp || !IsGuidText(name) || lstat(folder.c_str(), &status) != 0 ||
      !S_ISDIR(status.st_mode)) {
    Log(tarvo::kLogLevelWarn, "Not deleting %s: not a temporary copy of the installer",
        folder.c_str());
    return;
  }
  DeleteDirectory(folder, true, nullptr, false, true);
}

std::optional<int64_t> ParseParentProcessId(const std::string& text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || last != end) return std::nullopt;
  return value;
}

void WaitForParentProcessExit(int64_t pid) {
  if (pid <= 0 || pid > INT32_MAX) return;
  const ScopedFd process(static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
  if (!process.IsValid()) return;
  pollfd watch{process.Get(), POLLIN, 0};
  while (true) {
    const int ready = poll(&watch, 1, 1000);
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) return;
  }
}

int ExitCodeForErrorCode(int32_t errorCode) {
  if (errorCode == 0) return 0;
  // The shell sees the low eight bits only.
  const int low = errorCode & 0xff;
  return low == 0 ? 1 : low;
}

bool IsGuidText(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}
