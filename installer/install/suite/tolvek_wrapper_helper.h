#ifndef INSTALLER_INSTALL_SUITE_TOLVEK_WRAPPER_HELPER_H_
#define INSTALLER_INSTALL_SUITE_TOLVEK_WRAPPER_HELPER_H_

#include <atomic>
#include <functional>
#include <string>

#include "foundation/threads/native_library.h"
#include "installer/install/suite/tolvek_wrapper_abi.h"

// Sends one suite message to the desktop suite.
// Thread safety: any thread.
class SuiteMessageSender {
 public:
  virtual ~SuiteMessageSender() = default;
  virtual void sendSuiteMessage(const std::string& name, const std::string& data) = 0;
};

// Suite message names.
namespace suite_messages {
inline constexpr char kRegister[] = "tolvek.SuiteMessage.zovc.apps.registerForStatusMessages";
inline constexpr char kDeregister[] = "tolvek.SuiteMessage.zovc.apps.deregisterForStatusMessages";
inline constexpr char kPerformAction[] = "tolvek.SuiteMessage.zovc.apps.performAppAction";
inline constexpr char kConfirmAction[] = "tolvek.SuiteMessage.zovc.apps.confirmAppAction";
inline constexpr char kRegistrationAck[] = "tolvek.SuiteMessage.zovc.apps.registrationAck";
inline constexpr char kStatus[] = "tolvek.SuiteMessage.zovc.apps.status";
inline constexpr char kDeploymentEvent[] =
    "tolvek.SuiteMessage.any.zovc.app.ProductDeploymentEvent";
inline constexpr char kAppsUILoaded[] = "tolvek.SuiteMessage.any.zovc.app.AppsUILoaded";
}  // namespace suite_messages

// Where received suite messages go. Each route runs on the message library's thread.
struct TolvekMessageRoutes {
  std::function<void(const std::string& data)> deploymentEvent;
  std::function<void()> appsUILoaded;
  // Message type 0 (acknowledgement, empty text) or 1 (status, its XML).
  std::function<void(int type, const std::string& text)> appsBLMessage;
};

// Loads the desktop-service message library (TolvekWrapper.dylib in the "KSD" folder of the
// desktop common folder), carries outgoing suite messages and hands incoming ones to the routes.
// The library calls back without user data, so one helper at a time receives: the one
// initialised last.
// Thread safety: initialize, setRoutes and close from the owning thread (never from a route);
// sendSuiteMessage from any thread.
class TolvekWrapperHelper : public SuiteMessageSender {
 public:
  static constexpr char kLibraryName[] = "TolvekWrapper.dylib";
  static constexpr char kClientName[] = "OVDI";
  static constexpr char kTarget[] = "ZDCS";

  // `shuttingDown` tells when the program ends, after which received messages are dropped.
  // `libraryPath` empty: the library's place in the desktop common folder.
  explicit TolvekWrapperHelper(std::function<bool()> shuttingDown, std::string libraryPath = "");
  // Closes the library first, so no message arrives during or after destruction, then unloads
  // it; the threads that send have ended before.
  ~TolvekWrapperHelper() override;
  TolvekWrapperHelper(const TolvekWrapperHelper&) = delete;
  TolvekWrapperHelper& operator=(const TolvekWrapperHelper&) = delete;

  bool initialize();
  void sendSuiteMessage(const std::string& name, const std::string& data) override;
  void setRoutes(TolvekMessageRoutes routes);
  // Stops the library's thread; once it returns no route runs any more and nothing is sent. The
  // library stays loaded until destruction. Idempotent.
  void close();

  // The library's receive callback.
  static void tolvekMessageCallback(const TolvekSuiteMessage* message);

 private:
  void dispatch(const std::string& name, const std::string& data);

  std::function<bool()> shuttingDown_;
  std::string libraryPath_;
  NativeLibrary library_;
  InitializeTolvekFunction initializeTolvek_ = nullptr;
  CloseTolvekFunction closeTolvek_ = nullptr;
  SendMessageFunction sendMessage_ = nullptr;
  std::atomic<bool> initialized_{false};
  std::atomic<bool> closed_{false};
  TolvekMessageRoutes routes_;
};

#endif  // INSTALLER_INSTALL_SUITE_TOLVEK_WRAPPER_HELPER_H_
