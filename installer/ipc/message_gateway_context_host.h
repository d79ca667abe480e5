#ifndef INSTALLER_IPC_MESSAGE_GATEWAY_CONTEXT_HOST_H_
#define INSTALLER_IPC_MESSAGE_GATEWAY_CONTEXT_HOST_H_

#include <functional>
#include <string>
#include <utility>

#include "installer/ipc/message_gateway_host.h"

class ApplicationContext;

// The gateway's host in the installer: the process's application context, found when first
// needed (the context makes its gateway while it is being built), its view mediator, workflow
// and analytics wrappers, and the relaunch as root through the privileged helper.
class ContextGatewayHost : public MessageGatewayHost {
 public:
  using Relaunch = std::function<bool(const std::string& bridgeName)>;

  // `relaunch` replaces the privileged helper's relaunch when given (tests start the child
  // themselves).
  explicit ContextGatewayHost(Relaunch relaunch = {}) : relaunch_(std::move(relaunch)) {}

  bool isAdmin() const override;
  bool isChildProcess() const override;
  bool isMQTMode() const override;
  bool isShuttingDown() const override;
  std::optional<GatewayInvoker> elevationInvoker() const override;

  void reportEvent(GatewayEvent event) override;
  bool elevateAndLaunchProcess(const std::string& bridgeName) override;
  bool blessHelperTool() override;

  GatewayInitData collectInitData() override;
  void applyInitData(const GatewayInitData& data) override;
  GatewayProxyData proxyData() const override;
  void applyProxyData(const GatewayProxyData& data) override;
  void setSelfUpdateVersion(const std::string& version) override;

  void processMessageFromView(const std::string& name, const std::string& data) override;
  void sendMessageToView(const std::string& name, const std::string& data) override;
  void syncStateFromPeer(const std::string& text) override;
  void syncProgressFromPeer(const std::string& text) override;

 private:
  static ApplicationContext& context();

  const Relaunch relaunch_;
};

#endif  // INSTALLER_IPC_MESSAGE_GATEWAY_CONTEXT_HOST_H_
