// The installer's part in the root helper's tests.
//
//   --relaunch --socket=S --pkcheck=P --pkexec=X --pipename=N   relaunch this program as root
//                                                               through the helper; exit 0 when
//                                                               the child was started
//   --ask=PROGRAM --socket=S      ask the helper to start PROGRAM; prints the reply, exits with
//                                 the round-trip status
//   --pipename=N --locale=L ...   the relaunched child: writes N.report beside this program
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "installer/ipc/gateway_elevation.h"
#include "installer/ipc/helper_tool_communicator.h"
#include "platform/elevation/elevation_invoker.h"
#include "platform/settings/platform_settings.h"
#include "platform/settings/running_bundle.h"

extern char** environ;

namespace {

std::map<std::string, std::string> Options(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const size_t equals = argument.find('=');
    options[argument.substr(0, equals)] =
        equals == std::string::npos ? "" : argument.substr(equals + 1);
  }
  return options;
}

int ReportAsChild(const std::map<std::string, std::string>& options, int argc, char** argv) {
  const std::string self = platform::RunningExecutablePath();
  std::ofstream report(self.substr(0, self.rfind('/') + 1) + options.at("--pipename") + ".report");
  const std::optional<platform::ElevationInvoker> invoker = platform::GetElevationInvoker();
  report << "euid=" << geteuid() << "\n";
  report << "invoker=" << (invoker ? std::to_string(invoker->pid) + "," + std::to_string(invoker->uid) : "none") << "\n";
  report << "arguments=";
  for (int i = 1; i < argc; ++i) report << argv[i] << (i + 1 < argc ? " " : "");
  report << "\nenvironment=";
  for (char** entry = environ; *entry != nullptr; ++entry) {
    report << *entry << (entry[1] != nullptr ? " " : "");
  }
  report << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::map<std::string, std::string> options = Options(argc, argv);
  if (!options.count("--socket")) return ReportAsChild(options, argc, argv);

  platform::PlatformSettings settings;
  settings.helperSocketPath = options.at("--socket");
  if (options.count("--pkcheck")) settings.toolPaths["pkcheck"] = options.at("--pkcheck");
  if (options.count("--pkexec")) settings.toolPaths["pkexec"] = options.at("--pkexec");
  platform::SetPlatformSettingsForTesting(settings);
  HelperToolCommunicator communicator(std::make_unique<platform::SystemElevation>());

  if (options.count("--relaunch")) {
    RelaunchRequest request;
    request.bridgeName = options.at("--pipename");
    request.locale = "fr_FR";
    return GatewayElevation(communicator).elevateAndLaunchProcess(request) ? 0 : 1;
  }
  std::string reply;
  const int status =
      communicator.launchProcessViaHelperTool(options.at("--ask"), {}, false, reply, {}, {});
  std::printf("%s", reply.c_str());
  return status;
}
