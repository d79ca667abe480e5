#ifndef INSTALLER_INSTALL_SUITE_DESKTOP_SUITE_H_
#define INSTALLER_INSTALL_SUITE_DESKTOP_SUITE_H_

#include <functional>
#include <memory>
#include <string>

#include "installer/install/suite/async_product_install_manager.h"
#include "installer/install/suite/ovd_manager.h"
#include "installer/install/suite/product_install_manager.h"
#include "installer/install/suite/tolvek_wrapper_helper.h"

class ApplicationContext;

// The managers of the desktop suite's programs, wired to each other and to the message
// library's routes, and torn down in the order that keeps callbacks off deleted objects: the
// message library is closed first (no message arrives any more), then the watchdogs and waits
// end, then the managers go, and the library is unloaded last.
// Thread safety: created and destroyed by the context's owning thread; the managers say the rest.
class DesktopSuite {
 public:
  struct Hooks {
    OVDManager::Hooks ovd;
    std::function<void(bool enabled)> enableCloseButton;
    std::function<bool()> runsTranslated;
    // Empty: the library's place in the desktop common folder.
    std::string libraryPath;
    // Empty: the system clock. Also the OVD manager's when its hooks name none.
    std::shared_ptr<WatchdogClock> clock;
  };

  DesktopSuite(ApplicationContext& context, Hooks hooks);
  ~DesktopSuite();
  DesktopSuite(const DesktopSuite&) = delete;
  DesktopSuite& operator=(const DesktopSuite&) = delete;

  // Stops everything that calls in or waits; the objects stay usable for reading. Idempotent.
  void shutdown();

  TolvekWrapperHelper& tolvekWrapperHelper() { return *tolvek_; }
  OVDManager& ovdManager() { return *ovd_; }
  AsyncProductInstallManager& asyncProductInstallManager() { return *async_; }
  ProductInstallManager& productInstallManager() { return *products_; }

 private:
  // Declared in the order of creation; destroyed in reverse, the library helper last.
  std::unique_ptr<TolvekWrapperHelper> tolvek_;
  std::unique_ptr<OVDManager> ovd_;
  std::unique_ptr<ProductInstallManager> products_;
  std::unique_ptr<AsyncProductInstallManager> async_;
};

#endif  // INSTALLER_INSTALL_SUITE_DESKTOP_SUITE_H_
