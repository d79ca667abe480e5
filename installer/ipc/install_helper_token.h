#ifndef INSTALLER_IPC_INSTALL_HELPER_TOKEN_H_
#define INSTALLER_IPC_INSTALL_HELPER_TOKEN_H_

#include <ctime>
#include <string>

// The install helper's handshake token for the UTC minute of `utc`: 32 lower-case hexadecimal
// digits, the MD5 of `prefix`, the time as day, month, year ":" hour ":" minute, and `suffix`.
// The token and its texts are secrets: never log them.
std::string InstallHelperToken(const std::string& prefix, const std::string& suffix,
                               std::time_t utc);

#endif  // INSTALLER_IPC_INSTALL_HELPER_TOKEN_H_
