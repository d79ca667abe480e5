#ifndef INSTALLER_APP_INSTALLED_VERSION_H_
#define INSTALLER_APP_INSTALLED_VERSION_H_

#include <string>

// The installed desktop application's version as the package-installation library at
// `libraryPath` reports it for the suite in `suitePath`. The library is loaded only after its
// signature and signer check on the same bytes, and closed again before this returns. Failures
// are logged as warnings.
bool ReadInstalledApplicationVersion(const std::string& libraryPath, const std::string& suitePath,
                                     std::string& version);

#endif  // INSTALLER_APP_INSTALLED_VERSION_H_
