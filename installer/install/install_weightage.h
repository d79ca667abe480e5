#ifndef INSTALLER_INSTALL_INSTALL_WEIGHTAGE_H_
#define INSTALLER_INSTALL_INSTALL_WEIGHTAGE_H_

#include <cstdint>
#include <string>

class ApplicationContext;

// Shares of the page's progress bar, in percent: the desktop application's install, the
// asynchronous product install through the desktop service and the product install.
struct InstallWeightage {
  uint64_t zov = 100;
  uint64_t async = 0;
  uint64_t product = 0;
};

// The shares of an in-app installer, whose bar also covers the product (`productSize` bytes)
// and a fixed share of the asynchronous install.
InstallWeightage InAppInstallWeightage(uint64_t zovSize, uint64_t productSize);

// Whether the desktop application `version` installs the product asynchronously: never from an
// ESD layout, else from 5.1 on (5.1 and 6.2 do, 5.0 and 6.0 do not).
bool IsAsyncInstallSupported(int32_t installMode, const std::string& version);

// Works out the shares for a desktop application of `zovSize` bytes and tells the view, unless
// the asynchronous install applies, which keeps the view's default.
void UpdateInstallWeightage(ApplicationContext& context, uint64_t zovSize);

#endif  // INSTALLER_INSTALL_INSTALL_WEIGHTAGE_H_
