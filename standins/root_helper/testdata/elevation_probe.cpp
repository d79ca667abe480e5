// The installer's part in the root helper's tests.
//
//   --relaunch --socket=S --pkcheck=P --pkexec=X --pipename=N   relaunch this program as root
//                                                               through the helper, then print
//                                                               what the child sends over the
//                                                               bridge N; exit 0 when it came
//   --ask=PROGRAM --socket=S      ask the helper to start PROGRAM; prints the reply, exits with
//                                 the round-trip status
//   --pipename=N --locale=L ...   the relaunched child: writes N.report beside this program,
//                                 checks its invoker and greets it over the bridge N
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "installer/ipc/comm_bridge.h"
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
  report.close();
  if (!invoker) return 1;

  // The parent check a child makes: the invoker runs this very program.
  struct stat mine {};
  struct stat theirs {};
  if (stat("/proc/self/exe", &mine) != 0 ||
      stat(("/proc/" + std::to_string(invoker->pid) + "/exe").c_str(), &theirs) != 0 ||
      mine.st_ino != theirs.st_ino || mine.st_dev != theirs.st_dev) {
    return 1;
  }
  CommBridge bridge;
  bridge.acceptPipesOwnedBy(invoker->uid);
  if (bridge.initCommBridge(3, options.at("--pipename"), true, 10000) != 0) return 1;
  bridge.writePacket(MakeCBPacket(1, "hello from a child of euid " + std::to_string(geteuid())));
  // Stay until the parent has read it and gone.
  CBPacket packet;
  for (int i = 0; i < 1000 && bridge.ReadPacket(packet) >= 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  bridge.closeBridge();
  return 0;
}

// Waits for the child's first packet on the bridge; its text, or empty.
std::string GreetingFromChild(CommBridge& bridge) {
  for (int i = 0; i < 1000; ++i) {
    CBPacket packet;
    const int result = bridge.ReadPacket(packet);
    if (result < 0) break;
    if (result == 0) return packet.text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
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
    // The pipes are ours before the root child opens them.
    if (CommBridge::createPipes(1, request.bridgeName) != 0 ||
        !GatewayElevation(communicator).elevateAndLaunchProcess(request)) {
      return 1;
    }
    CommBridge bridge;
    if (bridge.initCommBridge(1, request.bridgeName, true, 10000) != 0) return 1;
    const std::string greeting = GreetingFromChild(bridge);
    bridge.closeBridge();
    std::printf("%s", greeting.c_str());
    return greeting.empty() ? 1 : 0;
  }
  std::string reply;
  const int status =
      communicator.launchProcessViaHelperTool(options.at("--ask"), {}, false, reply, {}, {});
  std::printf("%s", reply.c_str());
  return status;
}
