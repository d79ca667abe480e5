#ifndef INSTALLER_IPC_MESSAGE_GATEWAY_PACKETS_H_
#define INSTALLER_IPC_MESSAGE_GATEWAY_PACKETS_H_

#include <cstdint>
#include <string>

// Packet ids between the UI process and its elevated child.
enum GatewayPacketId : int32_t {
  kGatewayStartupData = 1,       // parent to child: <init/>
  kGatewayMessageFromView = 2,   // a page message for the receiver to handle: <msg/>
  kGatewayMessageForView = 3,    // a message for the receiver's page: <msg/>
  kGatewayTerminate = 4,         // made by the local bridge when the conversation fails
  kGatewayInvalidParent = 5,     // child to parent: "InvalidParent"
  kGatewayStateBlock = 6,        // Base64 of the workflow state block
  kGatewayProxyData = 7,         // <proxydata/>
  kGatewayProgressBlock = 8,     // Base64 of the progress block
  kGatewaySelfUpdateVersion = 9, // the desktop-application version to install
};

// The parent's start-up values for the child.
struct GatewayInitData {
  std::string tempLocation;
  std::string installHelperPipeName;
  std::string sessionId;
  std::string isEDTWorkflow;
  std::string userGuid;
  std::string userServiceLevel;
  std::string userServiceCode;
  std::string countryCode;
  std::string contextGUID;
  // "true" when the context GUID was made in this run.
  std::string contextInit;

  bool operator==(const GatewayInitData&) const = default;
};

struct GatewayPageMessage {
  std::string message;
  std::string data;

  bool operator==(const GatewayPageMessage&) const = default;
};

// Proxy credentials; never logged.
struct GatewayProxyData {
  std::string username;
  std::string password;
  bool remember = false;

  bool operator==(const GatewayProxyData&) const = default;
};

// The XML texts of the packets. A text that does not parse, or lacks an element, reads as
// empty values.
std::string BuildInitDataXml(const GatewayInitData& data);
GatewayInitData ParseInitDataXml(const std::string& text);
std::string BuildPageMessageXml(const GatewayPageMessage& message);
GatewayPageMessage ParsePageMessageXml(const std::string& text);
std::string BuildProxyDataXml(const GatewayProxyData& data);
// Remember is set only by the exact text "true".
GatewayProxyData ParseProxyDataXml(const std::string& text);

#endif  // INSTALLER_IPC_MESSAGE_GATEWAY_PACKETS_H_
