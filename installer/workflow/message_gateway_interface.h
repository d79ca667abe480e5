#ifndef INSTALLER_WORKFLOW_MESSAGE_GATEWAY_INTERFACE_H_
#define INSTALLER_WORKFLOW_MESSAGE_GATEWAY_INTERFACE_H_

#include <string>

class CommandLineParser;

// What the workflow and the context use of the message gateway between the UI process and the
// elevated child: sending packets, the connection state and its start and end in the child.
// Thread safety: any thread.
class IMessageGateway {
 public:
  // Connection states.
  static constexpr int kNotConnected = 0;
  static constexpr int kConnecting = 1;
  static constexpr int kConnected = 2;
  // Packet ids the workflow sends.
  static constexpr int kPacketStateBlock = 6;
  static constexpr int kPacketProgressBlock = 8;

  virtual ~IMessageGateway() = default;

  // The elevated child's start: opens the bridge named by the "pipename" option.
  virtual bool InitMessageGateway(const CommandLineParser& parser) = 0;
  // Blocks until the gateway's worker thread has ended.
  virtual void waitForTermination() = 0;
  // Sends `text` as packet `id`; false when nothing could be sent. Without a channel (a root UI
  // process, the silent role) nothing is sent.
  virtual bool sendPacket(int id, const std::string& text) = 0;
  // Sends the context's proxy credentials to the peer.
  virtual void sendProxyData() = 0;
  // Sends the parent's start-up data to the child; nothing in the child.
  virtual void sendInitData() = 0;
  // A page message for the other process: handled there as if its page had sent it when
  // `fromView`, else shown on its page.
  virtual void sendMessageToOtherViewMediator(const std::string& name, const std::string& data,
                                              bool fromView) = 0;
  // Stores the desktop-application version to install and sends it: 0 when sent, -4 without a
  // channel, else the bridge's failure.
  virtual int setSelfUpdateVersion(const std::string& version) = 0;
  virtual int getConnectionState() const = 0;
  // The last failure, empty at first.
  virtual std::string getLastFailureText() const = 0;
};

#endif  // INSTALLER_WORKFLOW_MESSAGE_GATEWAY_INTERFACE_H_
