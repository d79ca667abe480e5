/*
 * Finds the install helper, starts it through LaunchVerifiedProgram and talks to it in small XML
 * messages carried by bridge packets. launchInstallHelper passes a fresh bridge name on the
 * helper's command line and opens the same name in handshake, where the helper's SYNC is answered
 * with AUTH and AUTH_RESP decides the outcome. REINIT then names the pipe to use next, and this
 * side closes. All steps share bridge_, which handshake leaves open on success and closes when a
 * step after opening fails.
 */
#include "installer/ipc/install_helper_interface.h"

#include <unistd.h>

#include <thread>

#include "foundation/files/file_utils.h"
#include "foundation/text/string_utils.h"
#include "foundation/xml/xml_parser.h"
#include "installer/ipc/install_helper_launch.h"
#include "installer/ipc/install_helper_token.h"
#include "installer/log/installer_log.h"
#include "platform/settings/platform_settings.h"

namespace {

constexpr const char* kCategory = "InstallHelperInterface";
constexpr int kPipeContext = 1;
// readMessage divides its limit by 10 to count rounds, so this pause and that divisor must change
// together.
constexpr auto kReadPause = std::chrono::milliseconds(10);

std::string HelperIn(std::string folder) {
  FileUtils::AppendPathComponent(folder, "ElevationManager");
  FileUtils::AppendPathComponent(folder, "Zelvo Installer");
  return folder;
}

// A `<msg/>` text with msgId and the given children, in order.
std::string BuildMessage(const std::string& msgId,
                         const std::vector<std::pair<std::string, std::string>>& children) {
  XMLParser parser;
  XMLNodeRef root = nullptr;
  if (!parser.initWithXMLString("<msg/>") || !parser.getRootNode(root) ||
      !parser.addChildToNode("msgId", msgId, root)) {
    return "";
  }
  for (const auto& [name, value] : children) {
    // A failed step gives an empty text rather than a message with some children left out.
    if (!parser.addChildToNode(name, value, root)) return "";
  }
  std::string text;
  return parser.getXMLString(text) ? text : "";
}

}  // namespace

// The bridge is built from timings_.bridge because the parameter has already been moved from. This
// relies on timings_ being declared before bridge_ in the class.
InstallHelperInterface::InstallHelperInterface(InstallHelperTimings timings)
    : timings_(std::move(timings)), bridge_(std::make_unique<CommBridge>(timings_.bridge)) {}

InstallHelperInterface::~InstallHelperInterface() {
  // Covers a caller that ran handshake directly, which leaves the bridge open on success.
  if (bridge_->isOpen()) bridge_->closeBridge();
}

std::string InstallHelperInterface::installHelperPath(std::string& missingPath) {
  std::string besideMedium;
  // Goes up twice: from the folder holding our own bundle to that folder's parent. With the bundle
  // in /m/app, the place tried is /m/ElevationManager/Zelvo Installer.
  if (FileUtils::GetFolderPath(FOLDER_OWN_BUNDLE_PARENT, besideMedium) &&
      FileUtils::GetParentFolderPath(besideMedium)) {
    besideMedium = HelperIn(besideMedium);
    if (FileUtils::PathExists(besideMedium)) return besideMedium;
  }
  std::string common;
  if (FileUtils::GetFolderPath(FOLDER_ZELVO_DESKTOP_COMMON, common)) {
    common = HelperIn(common);
    if (FileUtils::PathExists(common)) return common;
  }
  // Only this exit sets missingPath, so it means something only when the returned path is empty.
  missingPath = common;
  return "";
}

bool InstallHelperInterface::launchInstallHelper(const std::string& pipeName) {
  std::string missing;
  const std::string path = installHelperPath(missing);
  if (path.empty()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Install Helper does not exists at path '%s'", missing.c_str());
    return false;
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "Install Helper Path is %s",
                 path.c_str());
  // This name serves only the conversation with the helper; pipeName is a different one, passed on
  // later in REINIT.
  std::string bridgeName;
  StringUtils::utilCreateGUID(bridgeName);
  // The helper is started only from the very bytes whose signature was checked; it runs
  // with our rights.
  std::string refusal;
  if (!LaunchVerifiedProgram(path, {"--pipename=" + bridgeName}, refusal)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Install Helper refused: %s", refusal.c_str());
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Failed to execute the Install Helper process!");
    return false;
  }
  if (!handshake(bridgeName)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Handshake with QRMHelper failed");
    return false;
  }
  // From here the launch counts as successful, even when an empty pipeName means that no REINIT is
  // sent. REINIT has to be written before the bridge closes, and connected_ stays true after that.
  connected_ = true;
  sendReinit(pipeName);
  bridge_->closeBridge();
  return true;
}

bool InstallHelperInterface::failHandshake(const char* failure) {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory, "%s", failure);
  bridge_->closeBridge();
  return false;
}

bool InstallHelperInterface::handshake(const std::string& bridgeName) {
  // Zero means the bridge is open. Later failures go through failHandshake, because from then on
  // there is a bridge to close.
  if (bridge_->initCommBridge(kPipeContext, bridgeName, true, timings_.openTimeoutMs) != 0) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Problem initializing Communication Channel.");
    return false;
  }
  std::string text;
  if (!readMessage(timings_.syncWaitMs, text)) return failHandshake("Did not receive SYNC pkt.");
  XMLParser sync;
  std::string msgId;
  if (!sync.initWithXMLString(text) || !sync.stringValueForXQuery("/msg/msgId", msgId) ||
      msgId != "SYNC") {
    return failHandshake("Validation of SYNC pkt failed!");
  }
  // The token leaves this process only after the other side has sent a well-formed SYNC.
  if (!sendAuthPacket()) return failHandshake("Could not send AUTH pkt.");
  if (!readMessage(timings_.authResponseWaitMs, text)) {
    return failHandshake("Did not receive AUTH_RESP pkt");
  }
  if (!validateAuthResponse(text)) return failHandshake("Validation of AUTH_RESP pkt failed");
  return true;
}

bool InstallHelperInterface::readMessage(uint64_t limitMs, std::string& text) {
  // The limit is counted in rounds, not measured by a clock: 600000 ms gives 60000 rounds, and
  // time spent inside ReadPacket comes on top. A limit below 10 gives no rounds and fails without
  // reading. A result of 0 is a packet, a negative one ends the wait at once, and a positive one
  // leads to another try.
  for (uint64_t round = 0; round < limitMs / 10; ++round) {
    CBPacket packet;
    const int result = bridge_->ReadPacket(packet);
    if (result == 0) {
      text = packet.text;
      return true;
    }
    if (result < 0) {
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                     "ReadPacket returned error : %d", result);
      break;
    }
    std::this_thread::sleep_for(kReadPause);
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                 "time out in reading from pipe");
  return false;
}

bool InstallHelperInterface::sendAuthPacket() {
  const platform::PlatformSettings& settings = platform::GetPlatformSettings();
  // The token is made at the moment of sending because it depends on the current minute. The wait
  // for SYNC may last up to an hour by default, so one made at launch could name a minute long
  // past.
  const std::string message = BuildMessage(
      "AUTH", {{"token", InstallHelperToken(settings.installHelperTokenPrefix,
                                            settings.installHelperTokenSuffix, timings_.now())},
               {"pid", std::to_string(getpid())}});
  const int result = bridge_->writePacket(MakeCBPacket(kPacketId, message));
  if (result < 0) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "OVM: error sending AUTH CBPacket : %d", result);
    return false;
  }
  return true;
}

bool InstallHelperInterface::validateAuthResponse(const std::string& text) {
  XMLParser parser;
  std::string msgId;
  std::string elevated;
  std::string genuine;
  // A text that does not parse, another msgId or a missing eStatus is refused; signStatus is
  // looked at only once the elevation check has passed.
  if (!parser.initWithXMLString(text) || !parser.stringValueForXQuery("/msg/msgId", msgId) ||
      msgId != "AUTH_RESP" || !parser.stringValueForXQuery("/msg/eStatus", elevated)) {
    return false;
  }
  if (elevated == "false") {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Install Helper is not elevated");
    return false;
  }
  if (!parser.stringValueForXQuery("/msg/signStatus", genuine)) return false;
  if (genuine == "false") {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Install Helper is not genuine");
    return false;
  }
  return true;
}

bool InstallHelperInterface::sendReinit(const std::string& pipeName) {
  // An empty name writes nothing. Otherwise the bridge must still be open, so this belongs between
  // a successful handshake and closeBridge.
  if (pipeName.empty()) return false;
  return bridge_->writePacket(
             MakeCBPacket(kPacketId, BuildMessage("REINIT", {{"pipeName", pipeName}}))) == 0;
}
