#ifndef INSTALLER_IPC_INSTALL_HELPER_INTERFACE_H_
#define INSTALLER_IPC_INSTALL_HELPER_INTERFACE_H_

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "installer/ipc/comm_bridge.h"

// Limits and clock of the install-helper conversation; tests change them.
struct InstallHelperTimings {
  uint32_t openTimeoutMs = 3600000;
  uint64_t syncWaitMs = 3600000;
  uint64_t authResponseWaitMs = 600000;
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
  CommBridgeTiming bridge;
};

// The installer's side of the install helper: starts it, proves itself with the time-based
// token, learns whether the helper is elevated and genuine, and hands it over to the next
// party's pipe name. The token's texts come from the platform settings and are never logged.
// Thread safety: one thread at a time, except isHelperConnected, which any thread may read.
class InstallHelperInterface {
 public:
  // The install helper's packet id.
  static constexpr int32_t kPacketId = 10;

  explicit InstallHelperInterface(InstallHelperTimings timings = {});
  ~InstallHelperInterface();
  InstallHelperInterface(const InstallHelperInterface&) = delete;
  InstallHelperInterface& operator=(const InstallHelperInterface&) = delete;

  // Starts the install helper, shakes hands on a fresh bridge, hands the helper over to
  // `pipeName` and closes this side. True on success.
  bool launchInstallHelper(const std::string& pipeName);
  // Opens `bridgeName` and runs SYNC, AUTH, AUTH_RESP; the bridge stays open on success.
  bool handshake(const std::string& bridgeName);
  // Tells the helper the pipe name to use next; true when the packet was written.
  bool sendReinit(const std::string& pipeName);
  bool isHelperConnected() const { return connected_; }

  // An AUTH_RESP text that says the helper is elevated and genuine.
  static bool validateAuthResponse(const std::string& text);
  // Where the install helper is: beside the installer's medium, else in the desktop common
  // folder. Empty, with `missingPath` set to the second place, when it is in neither.
  static std::string installHelperPath(std::string& missingPath);

 private:
  bool readMessage(uint64_t limitMs, std::string& text);
  bool sendAuthPacket();
  // Logs `failure`, closes the bridge and gives false.
  bool failHandshake(const char* failure);

  InstallHelperTimings timings_;
  std::unique_ptr<CommBridge> bridge_;
  std::atomic<bool> connected_{false};
};

#endif  // INSTALLER_IPC_INSTALL_HELPER_INTERFACE_H_
