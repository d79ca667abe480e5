#ifndef INSTALLER_IPC_MESSAGE_GATEWAY_H_
#define INSTALLER_IPC_MESSAGE_GATEWAY_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/threads/utility_thread.h"
#include "installer/ipc/comm_bridge.h"
#include "installer/ipc/message_gateway_host.h"
#include "installer/workflow/message_gateway_interface.h"

class CommandLineParser;

// The pauses of a gateway; tests shorten them.
struct MessageGatewayTiming {
  // Between two rounds of the worker, each handling at most one packet.
  std::chrono::milliseconds pollInterval{100};
  // A send waits up to ten of these for the bridge to open.
  std::chrono::milliseconds sendWaitPause{100};
  CommBridgeTiming bridge;
};

// Keeps the UI process and its elevated child in step over one pipe bridge. The UI process
// (not root) makes the bridge's FIFOs, has itself relaunched as root and talks to that child;
// the child (option `pipename`) checks that its peer is the installer of the user who asked for
// it, then opens the other end. A worker thread opens the bridge and dispatches what arrives.
// A root process that is not a child needs no channel.
//
// Thread safety: sends and the readable state from any thread; InitMessageGateway once, from
// one thread. The worker runs the host's handlers.
class MessageGateway : public IMessageGateway {
 public:
  explicit MessageGateway(std::unique_ptr<MessageGatewayHost> host,
                          MessageGatewayTiming timing = {});
  // Joins the worker; the bridge closes with it.
  ~MessageGateway() override;
  MessageGateway(const MessageGateway&) = delete;
  MessageGateway& operator=(const MessageGateway&) = delete;

  // Decides the role and starts the worker. True when the process may go on, also when it
  // needs no channel; false when the elevation or the worker fails, for a child that is not
  // root, and for a child whose parent check fails (that child only tells its peer so).
  bool InitMessageGateway(const CommandLineParser& parser) override;

  // True when written; false without a channel, when the bridge does not open within about a
  // second, or when the bridge fails.
  bool sendPacket(int id, const std::string& text) override;
  // Packet 2 with `fromView`, 3 without.
  void sendMessageToOtherViewMediator(const std::string& name, const std::string& data,
                                      bool fromView) override;
  // The start-up data, sent by the parent only.
  void sendInitData() override;
  void sendProxyData() override;
  int setSelfUpdateVersion(const std::string& version) override;
  // Joins the worker when it runs.
  void waitForTermination() override;

  int getConnectionState() const override { return connectionState_; }
  std::string getLastFailureText() const override;
  std::string bridgeName() const;

 private:
  // -4 without a channel or when the bridge does not open within about a second, else the
  // bridge's result (0 when written).
  int send(int32_t packetId, const std::string& text);
  static void IPCCommunications(void* gateway);
  void runWorker();
  // After a refusal: until the peer's first packet (dropped) or its end, within the opening's
  // time-out.
  void awaitPeerAfterRefusal();
  // False when the conversation is over.
  bool processIPCPacket(const CBPacket& packet);
  // True when the peer is the installer process of the invoking user.
  bool checkParent(const GatewayInvoker& invoker, const CommandLineParser& parser);
  bool startWorker();
  void setFailureText(const std::string& text);
  // The failure text, and the state back to not connected.
  void fail(const std::string& failureText);

  const std::unique_ptr<MessageGatewayHost> host_;
  const MessageGatewayTiming timing_;
  std::atomic<int> connectionState_{kNotConnected};
  mutable std::mutex mutex_;
  std::string lastFailureText_;
  std::string bridgeName_;
  std::atomic<bool> initialized_{false};
  std::atomic<bool> parentValid_{true};
  std::mutex workerMutex_;
  UtilityThread worker_{false};
  CommBridge bridge_;
};

#endif  // INSTALLER_IPC_MESSAGE_GATEWAY_H_
