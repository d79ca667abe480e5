#ifndef INSTALLER_IPC_MESSAGE_GATEWAY_HOST_H_
#define INSTALLER_IPC_MESSAGE_GATEWAY_HOST_H_

#include <sys/types.h>

#include <optional>
#include <string>

#include "installer/ipc/message_gateway_packets.h"

// The analytics moments of the gateway's start; each sends an event-tracking and an Ingest
// event.
enum class GatewayEvent {
  kNotAdminChild,
  kSecurityPrompt,
  kSecurityPromptRefused,
  kSecurityPromptAccepted,
  kWorkerFailed,
  kSecurityPromptSkipped,
};

// The process that had this root process started, and its user.
struct GatewayInvoker {
  pid_t pid = 0;
  uid_t uid = 0;
};

// What the message gateway reads and changes in its process: roles, the context's values, the
// view, the workflow, analytics and the elevation path.
// Thread safety: called from the gateway's worker and from its callers' threads.
class MessageGatewayHost {
 public:
  virtual ~MessageGatewayHost() = default;

  virtual bool isAdmin() const = 0;
  virtual bool isChildProcess() const = 0;
  virtual bool isMQTMode() const = 0;
  virtual bool isShuttingDown() const = 0;
  // The invoker handed to a root child by the elevation path; none otherwise.
  virtual std::optional<GatewayInvoker> elevationInvoker() const = 0;

  virtual void reportEvent(GatewayEvent event) = 0;
  // Starts this executable as root as the child of the bridge `bridgeName`.
  virtual bool elevateAndLaunchProcess(const std::string& bridgeName) = 0;
  // Installs the privileged helper ahead of need in a root process.
  virtual bool blessHelperTool() = 0;

  // The parent's start-up values, and what the child makes of them.
  virtual GatewayInitData collectInitData() = 0;
  virtual void applyInitData(const GatewayInitData& data) = 0;
  // The context's proxy credentials, and what a process does with the peer's.
  virtual GatewayProxyData proxyData() const = 0;
  virtual void applyProxyData(const GatewayProxyData& data) = 0;
  virtual void setSelfUpdateVersion(const std::string& version) = 0;

  // The view mediator's handling of a page message, and a message for the page.
  virtual void processMessageFromView(const std::string& name, const std::string& data) = 0;
  virtual void sendMessageToView(const std::string& name, const std::string& data) = 0;
  // The workflow adopts the peer's state or progress block (Base64 text).
  virtual void syncStateFromPeer(const std::string& text) = 0;
  virtual void syncProgressFromPeer(const std::string& text) = 0;
};

#endif  // INSTALLER_IPC_MESSAGE_GATEWAY_HOST_H_
