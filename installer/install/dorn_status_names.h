#ifndef INSTALLER_INSTALL_DORN_STATUS_NAMES_H_
#define INSTALLER_INSTALL_DORN_STATUS_NAMES_H_

#include <cstdint>
#include <string>

// The analytics name of a package-installation status code ("DORN_STATUS_..."); false for a
// code without a name (6, and anything the library may add later).
bool FindDornStatusName(int32_t code, std::string& name);

#endif  // INSTALLER_INSTALL_DORN_STATUS_NAMES_H_
