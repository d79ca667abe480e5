/*
 * Starts the installer again as root, first through the privileged helper tool and otherwise by
 * direct authorized execution. Control runs in a fixed order: authorization, a check that the
 * helper answers, the launch request, then a reading of the helper's XML reply. Without
 * authorization nothing is started; a failure at any later step hands the same path and arguments
 * to elevateAndLaunchProcessFallback, whose result becomes the answer. The communicator is held by
 * reference, so it must outlive this object.
 */
#include "installer/ipc/gateway_elevation.h"

#include <cctype>

#include "foundation/files/file_utils.h"
#include "foundation/xml/xml_parser.h"
#include "installer/app/application_context.h"
#include "installer/ipc/helper_tool_communicator.h"
#include "installer/log/installer_log.h"
#include "platform/settings/running_bundle.h"

namespace {

constexpr const char* kCategory = "GatewayElevation";

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

GatewayElevation::GatewayElevation(HelperToolCommunicator& communicator)
    : communicator_(communicator) {}

// Presence of testOption decides, not its content: an option set to an empty string still gives
// "--test=", while an unset one adds no argument.
std::vector<std::string> GatewayElevation::relaunchArguments(const RelaunchRequest& request) {
  std::vector<std::string> arguments = {"--pipename=" + request.bridgeName,
                                        "--locale=" + request.locale};
  if (request.testOption) arguments.push_back("--test=" + *request.testOption);
  return arguments;
}

RelaunchRequest GatewayElevation::relaunchRequestFor(const ApplicationContext& context,
                                                    const std::string& bridgeName) {
  RelaunchRequest request;
  request.bridgeName = bridgeName;
  request.locale = context.locale;
  request.esdInstallMode = context.installMode == ApplicationContext::kInstallModeESD;
  std::string test;
  // The option is set only when the parser reports the argument, so an absent `test` stays
  // distinct from an empty one.
  if (context.commandLineParser.getArgumentValue("test", test)) request.testOption = test;
  return request;
}

// Only kAuthorizationSuccess lets the caller go on. A cancelled prompt gets its own log line, and
// any other status is logged with its number, for example -60005 for a denied request.
bool GatewayElevation::authorizationObtained(int status) {
  if (status == platform::kAuthorizationSuccess) return true;
  if (status == platform::kAuthorizationCanceled) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Authorization cancelled by user");
  } else {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Unable to create authorization (%d)", status);
  }
  return false;
}

bool GatewayElevation::elevateAndLaunchProcess(const RelaunchRequest& request) {
  // The prompt is the polkit agent's own window, which the desktop raises by itself.
  AuthorizationRef authorization;
  if (!authorizationObtained(communicator_.getAuthorizationRef(authorization))) return false;

  const std::vector<std::string> arguments = relaunchArguments(request);
  // Settled before the first attempt, so that the helper and the fallback start the same
  // executable with the same arguments.
  const std::string path =
      request.executablePath.empty() ? platform::RunningExecutablePath() : request.executablePath;

  if (!communicator_.blessHelper(authorization)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Failed to bless helper tool.");
    return elevateAndLaunchProcessFallback(authorization, path, arguments);
  }

  std::vector<HelperCopyEntry> files;
  std::string library;
  // If the folder lookup fails, `files` stays empty and the relaunch goes on without a library to
  // copy.
  if (request.esdInstallMode && FileUtils::GetFolderPath(FOLDER_OWN_BUNDLE_PARENT, library)) {
    FileUtils::AppendPathComponent(library, "resources");
    FileUtils::AppendPathComponent(library, "ZelvoDORN.dylib");
    files.emplace_back(library, "resources");
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "ESD mode: passing DORN path to copy to resources %s", library.c_str());
  }

  std::string reply;
  // The `false` is waitForFinish: the child's end is not awaited, and the communicator therefore
  // keeps its limited wait for the reply.
  const int status = communicator_.launchProcessViaHelperTool(path, arguments, false, reply, files, {});
  if (status != HelperToolCommunicator::kStatusSuccess) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Failure returned by launchElevatedProcessViaHelperTool. Status: %d", status);
    return elevateAndLaunchProcessFallback(authorization, path, arguments);
  }

  XMLParser parser;
  if (!parser.initWithXMLString(reply)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Failed to initialize the XML returned by OVHelperTool.");
    return elevateAndLaunchProcessFallback(authorization, path, arguments);
  }
  std::string result;
  std::string code;
  parser.stringValueForXQuery("/output/result", result);
  // Folding the case here loosens only this second reading. The communicator has already required
  // the exact text "Success" before it returned kStatusSuccess, so "SUCCESS" goes to the fallback
  // above.
  result = Lower(result);
  // Both values must be present. A reply with "Success" but no retCode ends in the branch for
  // invalid XML and then in the fallback. The retCode itself is only logged, not compared.
  if (result == "success" && parser.stringValueForXQuery("/output/retCode", code)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "Launch process was successful with retCode %s", code.c_str());
    return true;
  }
  if (result == "fail" && parser.stringValueForXQuery("/output/errCode", code)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Launch process failed with errCode %s", code.c_str());
  } else {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Invalid XML returned from OVHelperTool.");
  }
  return elevateAndLaunchProcessFallback(authorization, path, arguments);
}

// Reuses the authorization already obtained, so the user is not asked for it again by this class.
// Here 0 is the only status that counts as a started child, and no further way is tried after a
// failure.
bool GatewayElevation::elevateAndLaunchProcessFallback(const AuthorizationRef& authorization,
                                                       const std::string& path,
                                                       const std::vector<std::string>& arguments) {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "In elevateAndLaunchProcessFallback now");
  const int status = communicator_.executeWithPrivileges(authorization, path, arguments);
  if (status == 0) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "AuthorizationExecuteWithPrivileges succeeded.");
    return true;
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                 "AuthorizationExecuteWithPrivileges failed with status: %d", status);
  return false;
}

// Follows the first two steps of elevateAndLaunchProcess but sends no launch request and has no
// fallback: an unanswered check simply gives false.
bool GatewayElevation::blessHelperTool() {
  AuthorizationRef authorization;
  if (!authorizationObtained(communicator_.getAuthorizationRef(authorization))) return false;
  if (!communicator_.blessHelper(authorization)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Failed to bless helper tool.");
    return false;
  }
  return true;
}
