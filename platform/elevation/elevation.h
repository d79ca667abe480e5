#ifndef PLATFORM_ELEVATION_ELEVATION_H_
#define PLATFORM_ELEVATION_ELEVATION_H_

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/elevation/helper_connection.h"

namespace platform {

// Authorization statuses, numbered as the installer has always reported them.
inline constexpr int kAuthorizationSuccess = 0;
inline constexpr int kAuthorizationDenied = -60005;
inline constexpr int kAuthorizationCanceled = -60006;
inline constexpr int kAuthorizationInteractionNotAllowed = -60007;
inline constexpr int kAuthorizationInternal = -60008;
inline constexpr int kAuthorizationToolExecuteFailure = -60031;

// The polkit action that lets a user have the root helper relaunch the installer as root.
inline constexpr char kHelperPolkitAction[] = "com.zelvo.zov.installer.v2.relaunch";

// Asks polkit (the settings' "pkcheck") whether the process `pid` of user `uid` holds the
// helper's action. With `allowInteraction` polkit may show its administrator prompt through
// the session's agent. Blocks until polkit answers.
int CheckPolkitAuthorization(pid_t pid, uid_t uid, bool allowInteraction);

// What relaunching the installer as root needs of the system.
class Elevation {
 public:
  virtual ~Elevation() = default;

  // An administrator authorization for this process: granted at once when it runs as root,
  // else asked of polkit with its prompt. One of the statuses above.
  virtual int Authorize() = 0;

  // The root helper is installed (its socket lies in a root-only folder) and accepts us.
  virtual bool IsHelperAnswering() = 0;

  // One request to the root helper and its reply. The connection is made when there is none,
  // kept for the next request, and dropped after any failure or time-out.
  virtual HelperExchange SendToHelper(const std::string& request,
                                      std::optional<std::chrono::milliseconds> timeout) = 0;

  // Starts `path` with `arguments` as root through the settings' "pkexec", which shows its
  // own prompt. Returns once the program runs (success) or pkexec has given up: cancelled,
  // denied, or the tool could not be run.
  virtual int RunWithPrivileges(const std::string& path,
                                const std::vector<std::string>& arguments) = 0;
};

// The system's elevation: polkit, the root helper at the settings' helperSocketPath, pkexec.
// Thread safety: the helper connection is guarded; any thread.
class SystemElevation : public Elevation {
 public:
  int Authorize() override;
  bool IsHelperAnswering() override;
  HelperExchange SendToHelper(const std::string& request,
                              std::optional<std::chrono::milliseconds> timeout) override;
  int RunWithPrivileges(const std::string& path,
                        const std::vector<std::string>& arguments) override;

 private:
  // Connects when there is no usable connection; false when that fails.
  bool EnsureConnection();

  std::mutex mutex_;
  std::unique_ptr<HelperConnection> connection_;
};

}  // namespace platform

#endif  // PLATFORM_ELEVATION_ELEVATION_H_
