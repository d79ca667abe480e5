#ifndef INSTALLER_INSTALL_SUITE_PRODUCT_INSTALL_MANAGER_H_
#define INSTALLER_INSTALL_SUITE_PRODUCT_INSTALL_MANAGER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/threads/utility_thread.h"
#include "installer/install/suite/watchdog_timer.h"
#include "installer/workflow/product_install_interface.h"

class ApplicationContext;
class SuiteMessageSender;

// A parsed status message of the desktop application's apps component.
struct AppsBLStatus {
  int32_t status = -1;
  uint8_t cancelable = 1;
  int32_t errorCode = 0;
  std::string conflictingProcesses;
  int32_t totalProgressPercent = -1;
};

// One row of the product error table: what the alert of a product error code shows.
struct ProductErrorAlert {
  std::string messageKey;
  std::string titleKey;
  int alertType = 0;
  std::vector<std::string> fixActions;
  std::string additionalDescription;
};

// Follows the install of an in-app installer's product through the desktop application:
// registers for status messages and waits for the acknowledgement, watches for silence, parses
// each status, shows progress and errors, answers a conflicting-process confirmation and sends
// the install, cancel and confirmation actions.
//
// Thread safety: messages arrive on the message library's thread, actions come from the workflow
// thread, and the acknowledgement and response watchdogs are the manager's own threads (at most
// one of each, joined by shutdown and the destructor). Flags are atomic; the confirmation
// details are guarded by a lock.
class ProductInstallManager : public IProductInstallManager {
 public:
  // AppsBL status codes.
  static constexpr int32_t kStatusFailed = 2;
  static constexpr int32_t kStatusCompleted = 7;
  static constexpr int32_t kStatusNeedConfirmation = 8;
  // Product error code of a conflicting process.
  static constexpr int32_t kErrorConflictingProcess = 131;

  static constexpr int kAckWaitMs = 5000;
  static constexpr int kMaxRegisterResends = 24;
  static constexpr int kResponseWaitMs = 120000;

  struct Hooks {
    // Enables or disables the main window's close button. Empty: there is no window.
    std::function<void(bool enabled)> enableCloseButton;
    // Empty: asks whether the process runs translated.
    std::function<bool()> runsTranslated;
    // Launches the desktop application for the workflow's state.
    std::function<void()> launchDesktopApp;
    // Empty: the system clock.
    std::shared_ptr<WatchdogClock> clock;
  };

  ProductInstallManager(ApplicationContext& context, SuiteMessageSender& sender, Hooks hooks);
  ~ProductInstallManager() override;
  ProductInstallManager(const ProductInstallManager&) = delete;
  ProductInstallManager& operator=(const ProductInstallManager&) = delete;

  void registerWithAppBL();
  void resetAppsBLTimer();
  void productPerformAction(int action) override;
  bool isErrorOrConfirmationPending() const { return errorShown_ || confirmationPending_; }
  void setCloseButtonEnabled(bool enabled);
  // Type 0 acknowledgement, 1 status with its XML.
  void processAppsBLMsg(int type, const std::string& text);
  // The no-progress path: an in-app installer launches the desktop application and tells the
  // user to go on there; any other installer goes on after the product install.
  void showProductNoProgressError();
  bool isProductInstalling() const;

  bool parseStatusMsg(const std::string& text, AppsBLStatus& status);
  bool parseConflictProcessMsg(const std::string& text, AppsBLStatus& status);
  void handleStatus(const AppsBLStatus& status);
  void showProductError(int32_t code, const std::string& detail) override;
  void startAppsBLResponseThread();
  static ProductErrorAlert productErrorAlert(int32_t code, bool runsTranslated);

  std::string confirmationID() const;
  std::string continueButtonID() const;
  // Ends both watchdogs and ignores every later message. Idempotent.
  void shutdown();

 private:
  static void appsBLAckWaitingThreadProc(void* self);
  static void appsBLResponseWaitingThreadProc(void* self);
  void runAckWatchdog();
  void runResponseWatchdog();
  bool stopping() const;
  void clearErrorState();
  std::string actionXml(int action, bool confirmation);

  ApplicationContext& context_;
  SuiteMessageSender& sender_;
  Hooks hooks_;
  WatchdogTimer responseTimer_;
  WatchdogTimer ackTimer_;
  std::mutex threadMutex_;  // starts and joins of the two watchdogs
  UtilityThread responseThread_{false};
  UtilityThread ackThread_{false};
  const std::map<std::string, int32_t> statusCodes_;
  std::atomic<bool> responseThreadRunning_{false};
  std::atomic<bool> errorShown_{false};
  std::atomic<bool> confirmationPending_{false};
  std::atomic<bool> stopping_{false};
  mutable std::mutex confirmationMutex_;
  std::string confirmationID_;
  std::string continueButtonID_;
};

#endif  // INSTALLER_INSTALL_SUITE_PRODUCT_INSTALL_MANAGER_H_
