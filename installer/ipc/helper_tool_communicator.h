#ifndef INSTALLER_IPC_HELPER_TOOL_COMMUNICATOR_H_
#define INSTALLER_IPC_HELPER_TOOL_COMMUNICATOR_H_

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/threads/named_lock.h"
#include "platform/elevation/elevation.h"

// The administrator authorization of one relaunch: the platform status it was obtained with.
struct AuthorizationRef {
  int status = platform::kAuthorizationInternal;
};

// A file or folder the helper tool copies before it starts a program: source and destination.
using HelperCopyEntry = std::pair<std::string, std::string>;

// Pauses of the helper conversation; tests shorten them.
struct HelperToolTimings {
  std::chrono::milliseconds replyWait{60000};
  std::chrono::milliseconds blessRetryPause{100};
};

// The installer's client of the privileged helper tool: authorization, making sure the tool is
// there, and the one action it sends, "createProcess". Requests are serialised by a named lock;
// a reply that comes after its wait ended is dropped with the connection, never read as the
// answer to a later request. Thread safety: any thread.
class HelperToolCommunicator {
 public:
  static constexpr const char* kHelperToolLabel = "com.zelvo.zov.installer.v2";

  // Round-trip statuses.
  static constexpr int kStatusNoConnection = 0;
  static constexpr int kStatusConnectionError = 1;
  static constexpr int kStatusFailed = 2;
  static constexpr int kStatusTimedOut = 3;
  static constexpr int kStatusSuccess = 4;

  // The process's communicator over the system's elevation, made on first use.
  static HelperToolCommunicator& sharedInstance();

  explicit HelperToolCommunicator(std::unique_ptr<platform::Elevation> elevation,
                                  HelperToolTimings timings = {});
  HelperToolCommunicator(const HelperToolCommunicator&) = delete;
  HelperToolCommunicator& operator=(const HelperToolCommunicator&) = delete;

  // Obtains the administrator right, with the system's prompt when needed; the status, 0 on
  // success.
  int getAuthorizationRef(AuthorizationRef& authorization);
  bool isXPCSupported();
  // Makes sure the helper tool is installed and answering: up to six tries.
  bool blessHelper(const AuthorizationRef& authorization);
  int launchProcessViaHelperTool(const std::string& path, const std::vector<std::string>& arguments,
                                 bool waitForFinish, std::string& reply,
                                 const std::vector<HelperCopyEntry>& files,
                                 const std::vector<HelperCopyEntry>& folders);
  int sendMessageToHelperTool(const std::string& actionXml, std::string& reply);
  int sendMessageToHelperToolInternal(const std::string& serviceName,
                                      const std::string& actionXml, std::string& reply);
  // Asks the helper tool to start the installed suite's installer in its helper-blessing mode.
  int reBlessHelperToolUsingWUR();

  // The authorized execution that stands in when the helper tool fails; 0 when started.
  int executeWithPrivileges(const AuthorizationRef& authorization, const std::string& path,
                            const std::vector<std::string>& arguments);

 private:
  std::unique_ptr<platform::Elevation> elevation_;
  HelperToolTimings timings_;
  NamedLock lock_{"ZOVC.EM.HELPERTOOLINTF.LOCK.ID"};
};

// The action XML of one "createProcess" request.
std::string BuildCreateProcessAction(const std::string& path,
                                     const std::vector<std::string>& arguments, bool waitForFinish,
                                     const std::vector<HelperCopyEntry>& files,
                                     const std::vector<HelperCopyEntry>& folders);

#endif  // INSTALLER_IPC_HELPER_TOOL_COMMUNICATOR_H_
