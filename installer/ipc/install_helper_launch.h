#ifndef INSTALLER_IPC_INSTALL_HELPER_LAUNCH_H_
#define INSTALLER_IPC_INSTALL_HELPER_LAUNCH_H_

#include <string>
#include <vector>

// Starts the program at `path` only when it is validly signed by an accepted signer, checking
// and starting the very same file: it is opened once, the signature is checked through that
// descriptor and the descriptor is what runs. In a root process a program that anyone but root
// could change (the file or a folder above it) is refused. False with `refusal` set.
bool LaunchVerifiedProgram(const std::string& path, const std::vector<std::string>& arguments,
                           std::string& refusal);

#endif  // INSTALLER_IPC_INSTALL_HELPER_LAUNCH_H_
