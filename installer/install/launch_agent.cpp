/*
 * Turns the desktop application's agent file into `systemctl` commands for the console user's
 * service manager. The loader goes from the agent file to the console user, the label, the
 * manager's socket and the tool path, and returns without running anything as soon as one is
 * missing. The commands then go one by one through the runner, which tests replace to record them.
 */
#include "installer/install/launch_agent.h"

#include <algorithm>
#include <cctype>

#include "foundation/files/file_utils.h"
#include "foundation/threads/process_utils.h"
#include "foundation/xml/xml_parser.h"
#include "installer/log/installer_log.h"
#include "platform/session/console_user.h"
#include "platform/settings/platform_settings.h"

namespace {

constexpr char kCategory[] = "LaunchAgent";

template <typename... Args>
void Log(tarvo::LogLevel level, const char* format, Args... args) {
  LogToInstaller(InstallerLogHook, level, kCategory, format, args...);
}

// A unit name made only of these, and not starting with a dash, cannot be read as an option.
bool IsUnitName(const std::string& label) {
  // With ".service" added, the longest accepted name has 208 characters. A slash is refused as
  // well, so the unit path built from the label stays in the agent file's folder.
  if (label.empty() || label.front() == '-' || label.size() > 200) return false;
  // `std::isalnum` is undefined for negative values, hence the unsigned parameter.
  return std::all_of(label.begin(), label.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '.' || c == '-' || c == '_';
  });
}

// Serves the log line only; the runner gets the arguments as a list, so one containing a space
// stays whole.
std::string Joined(const std::string& program, const std::vector<std::string>& arguments) {
  std::string text = program;
  for (const std::string& argument : arguments) text += " " + argument;
  return text;
}

}  // namespace

LaunchAgentLoader::LaunchAgentLoader(Runner runner, std::string userRuntimeRoot)
    : runner_(std::move(runner)), userRuntimeRoot_(std::move(userRuntimeRoot)) {
  // After this `runner_` is callable, so the loader calls it unchecked. The exit status is
  // dropped: a command that ran and failed still counts as started.
  if (!runner_) {
    runner_ = [](const std::string& program, const std::vector<std::string>& arguments) {
      std::string output;
      int exitStatus = 0;
      return ProcessUtils::RunAndCaptureOutput(program, arguments, output, exitStatus, 4096,
                                               ProcessUtils::CapturedStreams::kOutputAndErrors) !=
             ProcessUtils::CaptureResult::kNotStarted;
    };
  }
}

std::string LaunchAgentLoader::readAgentLabel(const std::string& agentPath) {
  XMLParser parser;
  std::string label;
  // The query takes the element right after the Label key, so
  // `<key>Label</key><string>a.b</string>` yields "a.b".
  if (!parser.initWithXMLPath(agentPath) ||
      !parser.stringValueForXQuery("/plist/dict/key[.='Label']/following-sibling::*[1]", label)) {
    return "";
  }
  return IsUnitName(label) ? label : "";
}

void LaunchAgentLoader::loadDesktopAppLaunchAgent() {
  // The LaunchAgents folder beside the local Application Support folder.
  std::string agentPath;
  FileUtils::GetOrCreateFolderPath(FOLDER_LOCAL_APP_SUPPORT, agentPath, false);
  FileUtils::GetParentFolderPath(agentPath);
  agentPath += std::string("/LaunchAgents/") + kAgentFileName;
  if (!FileUtils::PathExists(agentPath)) {
    Log(tarvo::kLogLevelDebug, "LaunchdPlist file is not present at %s", agentPath.c_str());
    return;
  }
  const std::optional<platform::ConsoleUser> user = platform::GetConsoleUser();
  if (!user || user->name.empty()) return;
  const std::string label = readAgentLabel(agentPath);
  if (label.empty()) {
    Log(tarvo::kLogLevelWarn, "The launch agent at %s names no unit", agentPath.c_str());
    return;
  }
  // For uid 1000 and the default root this is /run/user/1000/systemd/private, whose presence is
  // taken as a sign that the user's manager runs.
  const std::string managerSocket =
      userRuntimeRoot_ + "/" + std::to_string(user->uid) + "/systemd/private";
  if (!FileUtils::PathExists(managerSocket)) {
    Log(tarvo::kLogLevelInfo, "No service manager runs for %s; launch agent %s not loaded",
        user->name.c_str(), label.c_str());
    return;
  }
  const auto& tools = platform::GetPlatformSettings().toolPaths;
  const auto systemctl = tools.find("systemctl");
  if (systemctl == tools.end()) return;
  // Without the machine option, `--user` would address the manager of the account running the
  // installer instead of the console user's.
  const std::vector<std::string> manager{"--user", "--machine=" + user->name + "@.host"};
  std::vector<std::vector<std::string>> commands;
  // The unit the desktop application ships beside its agent file is made known first.
  std::string unitFile = agentPath;
  FileUtils::GetParentFolderPath(unitFile);
  unitFile += "/" + label + ".service";
  // Linking has to precede enabling, because systemd does not search the agent's folder for units.
  if (FileUtils::PathExists(unitFile)) commands.push_back({"link", unitFile});
  commands.push_back({"enable", "--now", label + ".service"});
  for (std::vector<std::string>& command : commands) {
    command.insert(command.begin(), manager.begin(), manager.end());
    Log(tarvo::kLogLevelDebug, "Running launchctl Command: %s",
        Joined(systemctl->second, command).c_str());
    // The result is ignored, so a link that could not be started does not keep the enable command
    // from being tried.
    runner_(systemctl->second, command);
  }
}
