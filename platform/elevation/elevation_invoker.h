#ifndef PLATFORM_ELEVATION_ELEVATION_INVOKER_H_
#define PLATFORM_ELEVATION_ELEVATION_INVOKER_H_

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {

// The variables the root helper gives the program it starts: who asked for it.
inline constexpr char kInvokerPidVariable[] = "ZOV_INVOKER_PID";
inline constexpr char kInvokerUidVariable[] = "ZOV_INVOKER_UID";

// The process that had this root process started, and its user.
struct ElevationInvoker {
  pid_t pid = 0;
  uid_t uid = 0;
};

// What the elevation path left in this process.
struct ElevationInvokerSources {
  bool elevated = false;  // effective user id 0
  std::optional<std::string> helperPid;
  std::optional<std::string> helperUid;
  std::optional<std::string> pkexecUid;
  pid_t parentPid = 0;
};

ElevationInvokerSources ReadElevationInvokerSources();

// The root helper's variables when both are valid; else under pkexec, which runs the program
// in the invoker's own child process, the parent and PKEXEC_UID. None for a process that is not
// root or was started some other way.
std::optional<ElevationInvoker> ElevationInvokerFrom(const ElevationInvokerSources& sources);

// ElevationInvokerFrom(ReadElevationInvokerSources()). Any thread.
std::optional<ElevationInvoker> GetElevationInvoker();

}  // namespace platform

#endif  // PLATFORM_ELEVATION_ELEVATION_INVOKER_H_
