#ifndef INSTALLER_APP_APP_MAIN_H_
#define INSTALLER_APP_APP_MAIN_H_

#include <cstdint>
#include <optional>
#include <string>

class ApplicationContext;

// The program: pre-initialises the context, then takes one run mode (payload extraction,
// clean-up, launch-only, or the installer in its silent, elevated-child or UI role) and returns
// the exit code. The context is destroyed before this returns.
int InstallerMain(int argc, const char* const* argv);

// The clean-up run's steps, on the context's bundle and options.
void deleteInstallerDmg(const std::string& path);
void deleteOwnInstallerCopy(const ApplicationContext& context);

// The clean-up run's parent process id: a decimal number and nothing else.
std::optional<int64_t> ParseParentProcessId(const std::string& text);
// Waits until process `pid` (above 0) has ended, polling once a second; a process that is
// gone, or cannot be watched, ends the wait at once. A reused process id cannot hold it.
void WaitForParentProcessExit(int64_t pid);
// The exit code of a silent run whose workflow ended with `errorCode`: 0 only for 0.
int ExitCodeForErrorCode(int32_t errorCode);
// A 36-character GUID text in groups 8-4-4-4-12 of hexadecimal digits.
bool IsGuidText(const std::string& text);

#endif  // INSTALLER_APP_APP_MAIN_H_
