#ifndef INSTALLER_IPC_GATEWAY_ELEVATION_H_
#define INSTALLER_IPC_GATEWAY_ELEVATION_H_

#include <optional>
#include <string>
#include <vector>

class ApplicationContext;
class HelperToolCommunicator;
struct AuthorizationRef;

// What the message gateway gives for one relaunch of the installer as root.
struct RelaunchRequest {
  std::string bridgeName;
  std::string locale;
  std::optional<std::string> testOption;  // the value of this process's `test` option
  bool esdInstallMode = false;            // install mode 1 (not OEM-ESD)
  std::string executablePath;             // empty: this process's executable
};

// The message gateway's way to a root child: authorization, the privileged helper tool, and
// the authorized execution when the tool fails. Thread safety: one relaunch at a time.
class GatewayElevation {
 public:
  explicit GatewayElevation(HelperToolCommunicator& communicator);

  // Relaunches the executable as root with the pipe name and locale; true when the child was
  // started, through the helper tool or the fallback. A cancelled prompt ends it at once.
  bool elevateAndLaunchProcess(const RelaunchRequest& request);

  // In a root process: makes sure the helper tool is there ahead of need; true on success.
  bool blessHelperTool();

  // "--pipename=", "--locale=" and, when given, "--test=", in that order.
  static std::vector<std::string> relaunchArguments(const RelaunchRequest& request);

  // The relaunch of this run over the bridge `bridgeName`: the context's locale, its install
  // mode and its `test` option.
  static RelaunchRequest relaunchRequestFor(const ApplicationContext& context,
                                            const std::string& bridgeName);

 private:
  bool elevateAndLaunchProcessFallback(const AuthorizationRef& authorization,
                                       const std::string& path,
                                       const std::vector<std::string>& arguments);
  // Logs why no authorization was obtained; false when `status` is not success.
  bool authorizationObtained(int status);

  HelperToolCommunicator& communicator_;
};

#endif  // INSTALLER_IPC_GATEWAY_ELEVATION_H_
