#ifndef INSTALLER_INSTALL_SUITE_OVD_MANAGER_H_
#define INSTALLER_INSTALL_SUITE_OVD_MANAGER_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/threads/utility_thread.h"
#include "installer/install/suite/watchdog_timer.h"

class ApplicationContext;
class IViewMediator;

// Starts the desktop service and the desktop application with their command lines, and watches
// the phases that depend on them: the desktop service's silence while it installs a product on
// its own, and the desktop application's "apps loaded" message after a hidden start.
//
// Thread safety: launchZDS, launchOVD and launchOVDForWorkflow run on the workflow thread (or the
// page dispatcher); handleAppsUILoaded and resetZDSTimer on the message library's thread. The
// watchdog is the manager's own thread, joined by shutdown and the destructor.
class OVDManager {
 public:
  // Starts `path` with `arguments` without waiting; `errorCode` and `returnCode` are the
  // launcher's two result values.
  using Launcher = std::function<bool(const std::string& path,
                                      const std::vector<std::string>& arguments, bool bringToFront,
                                      int& errorCode, int& returnCode)>;

  struct Hooks {
    // Empty: the process launcher (brought to front only where a display exists).
    Launcher launch;
    // Hands the install helper on to a new pipe name; true when the message was written.
    // Empty: there is no install helper to hand on, which fails.
    std::function<bool(const std::string& pipeName)> reinitInstallHelper;
    // The "--dims=" option of the main window. Empty: no option.
    std::function<std::string(IViewMediator& view)> windowDimensionsArgument;
    // Empty: the system clock.
    std::shared_ptr<WatchdogClock> clock;
  };

  static constexpr int kAppsLoadedWaitMs = 20000;
  static constexpr int kZdsSilenceMs = 120000;

  OVDManager(ApplicationContext& context, Hooks hooks);
  ~OVDManager();
  OVDManager(const OVDManager&) = delete;
  OVDManager& operator=(const OVDManager&) = delete;

  bool launchZDS();
  bool getProductXMLArguments(std::vector<std::string>& arguments, bool includeProduct);
  bool launchOVD(bool hiddenWait, bool bridge, bool hidden, bool productArgs);
  bool launchOVDForWorkflow();
  void handleAppsUILoaded();
  void resetZDSTimer();
  bool hasProductXmlArguments() const { return productXmlArgumentsAdded_; }
  bool isZDSLaunched() const { return zdsLaunched_; }
  std::string helperBridgeName() const;
  // Ends every wait (hidden launch, watchdog) and joins the watchdog. Idempotent.
  void shutdown();

  static std::string zdsPath();
  static std::string ovdPath();

 private:
  std::vector<std::string> getCommonArguments();
  bool launch(const std::string& path, const std::vector<std::string>& arguments,
              bool bringToFront, int& errorCode, int& returnCode);
  static void zdsWatchdogThreadProc(void* self);
  void runZdsWatchdog();
  bool shuttingDown() const;

  ApplicationContext& context_;
  Hooks hooks_;
  std::atomic<bool> zdsLaunched_{false};
  std::atomic<bool> productXmlArgumentsAdded_{false};
  mutable std::mutex mutex_;
  std::string helperBridgeName_;
  WatchdogTimer zdsTimer_;
  WatchdogTimer appsLoaded_;
  std::mutex watchdogMutex_;
  UtilityThread watchdogThread_{false};
};

#endif  // INSTALLER_INSTALL_SUITE_OVD_MANAGER_H_
