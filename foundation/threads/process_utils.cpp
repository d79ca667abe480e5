#include "foundation/threads/process_utils.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

#include "foundation/logging/logger.h"
#include "foundation/threads/spawn_setup.h"
#include "platform/files/scoped_fd.h"
#include "platform/settings/platform_settings.h"
#include "platform/window/display.h"

namespace {

constexpr const char* kComponent = "ProcessUtils";

// Starts the child on our standard streams, its output discarded with `discardOutput`.
pid_t SpawnOnOurStreams(const std::string& path, const std::vector<std::string>& arguments,
                        bool discardOutput) {
  SpawnSetup setup;
  if (!setup.ResetSignals() || (discardOutput && !setup.DiscardOutput())) return -1;
  return Spawn(path, arguments, setup);
}

// Reads to the end, keeping at most `capBytes`; false when more came or reading failed.
bool ReadCapped(int fd, size_t capBytes, std::string& output) {
  char buffer[8192];
  bool withinCap = true;
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) return withinCap;
    const size_t room = capBytes - std::min(output.size(), capBytes);
    if (static_cast<size_t>(count) > room) withinCap = false;
    output.append(buffer, std::min(room, static_cast<size_t>(count)));
  }
}

// The child's exit code, or the signal that ended it; -1 when it cannot be read.
int WaitForExit(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return -1;
}

// Nobody else waits for this child: a detached thread collects its exit so it leaves no zombie.
// The thread touches nothing but the process id.
bool ReapInBackground(pid_t child) {
  try {
    std::thread([child] { WaitForExit(child); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Without a display there is no window to raise. With one, the window manager gives a newly
// started application the focus; we have no window-system connection to do more.
void BringToFront(pid_t child, tarvo::Logger* logger) {
  if (!platform::HasDisplay()) {
    if (logger) {
      logger->Log(tarvo::kLogLevelInfo, "", kComponent, "No display. Not bringing PID %d to front",
                  static_cast<int>(child));
    }
    return;
  }
  if (logger) {
    logger->Log(tarvo::kLogLevelInfo, "", kComponent, "Searching for application with PID %d",
                static_cast<int>(child));
    logger->Log(tarvo::kLogLevelInfo, "", kComponent,
                "Bring to front of PID %d left to the window manager", static_cast<int>(child));
  }
}

}  // namespace

bool ProcessUtils::LaunchProcess(const std::string& executablePath,
                                 const std::vector<std::string>& arguments, int& errorCode,
                                 bool wait, int& exitStatus, bool bringToFront,
                                 tarvo::Logger* logger) {
  if (executablePath.empty()) {
    if (logger) {
      logger->Log(tarvo::kLogLevelError, "", kComponent,
                  "Inside LaunchProcess. Empty process path");
    }
    errorCode = kLaunchErrorEmptyPath;
    return false;
  }
  std::error_code error;
  if (!std::filesystem::exists(executablePath, error)) {
    if (logger) {
      logger->Log(tarvo::kLogLevelError, "", kComponent,
                  "Inside LaunchProcess. Process does not exists at: %s", executablePath.c_str());
    }
    errorCode = kLaunchErrorNotFound;
    return false;
  }
  if (logger) {
    logger->Log(tarvo::kLogLevelDebug, "", kComponent, "Launch Process at path %s",
                executablePath.c_str());
    for (size_t i = 0; i < arguments.size(); ++i) {
      logger->Log(tarvo::kLogLevelDebug, "", kComponent, "Launch Process With Arg %d : %s",
                  static_cast<int>(i), arguments[i].c_str());
    }
    logger->Log(tarvo::kLogLevelInfo, "", kComponent, "Launch Process With Task ");
  }
  const pid_t child = SpawnOnOurStreams(executablePath, arguments, false);
  if (child < 0) {
    errorCode = kLaunchErrorCannotLaunch;
    return false;
  }
  if (bringToFront) BringToFront(child, logger);
  if (wait) {
    exitStatus = WaitForExit(child);
  } else if (!ReapInBackground(child) && logger) {
    logger->Log(tarvo::kLogLevelWarn, "", kComponent, "Cannot reap PID %d in the background",
                static_cast<int>(child));
  }
  return true;
}

bool ProcessUtils::LaunchAppWithOpenCommand(const std::string& applicationName,
                                            const std::vector<std::string>& arguments,
                                            tarvo::Logger* logger,
                                            const std::string& givenToolPath) {
  std::string openToolPath = givenToolPath;
  if (openToolPath.empty()) {
    const auto& tools = platform::GetPlatformSettings().toolPaths;
    const auto configured = tools.find("open");
    if (configured != tools.end()) openToolPath = configured->second;
  }
  std::vector<std::string> fullArguments = {"-a", applicationName};
  fullArguments.insert(fullArguments.end(), arguments.begin(), arguments.end());
  if (logger) {
    logger->Log(tarvo::kLogLevelDebug, "", kComponent, "Launching App using command -  %s ",
                openToolPath.c_str());
    for (const std::string& argument : fullArguments) {
      logger->Log(tarvo::kLogLevelDebug, "", kComponent, " %s", argument.c_str());
    }
  }
  const pid_t child = SpawnOnOurStreams(openToolPath, fullArguments, true);
  if (child < 0) {
    if (logger) {
      logger->Log(tarvo::kLogLevelError, "", kComponent, "Unable to launch %s",
                  openToolPath.c_str());
    }
    return false;
  }
  if (!ReapInBackground(child) && logger) {
    logger->Log(tarvo::kLogLevelWarn, "", kComponent, "Cannot reap PID %d in the background",
                static_cast<int>(child));
  }
  return true;
}

ProcessUtils::CaptureResult ProcessUtils::RunAndCaptureOutput(
    const std::string& executablePath, const std::vector<std::string>& arguments,
    std::string& output, int& exitStatus, size_t capBytes, CapturedStreams streams) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return CaptureResult::kNotStarted;
  ScopedFd readEnd(ends[0]);
  ScopedFd writeEnd(ends[1]);
  SpawnSetup setup;
  if (!setup.ResetSignals() || !setup.EmptyInput() ||
      !setup.SendTo(writeEnd.Get(), STDOUT_FILENO) ||
      (streams == CapturedStreams::kOutputAndErrors &&
       !setup.SendTo(writeEnd.Get(), STDERR_FILENO))) {
    return CaptureResult::kNotStarted;
  }
  const pid_t child = Spawn(executablePath, arguments, setup);
  if (child < 0) return CaptureResult::kNotStarted;
  // Only the child holds the write end now, so the read below ends when the child does.
  writeEnd.Reset();
  output.clear();
  const bool complete = ReadCapped(readEnd.Get(), capBytes, output);
  // Should reading have failed, a child still writing gets an error instead of blocking for good.
  readEnd.Reset();
  exitStatus = WaitForExit(child);
  return complete ? CaptureResult::kComplete : CaptureResult::kCut;
}
