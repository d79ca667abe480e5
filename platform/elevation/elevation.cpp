#include "platform/elevation/elevation.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/elevation/child_process.h"
#include "platform/settings/platform_settings.h"

namespace platform {
namespace {

constexpr auto kPrivilegedStartPoll = std::chrono::milliseconds(20);
// pkexec's own exit codes: the prompt was dismissed, or no authorization was obtained.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

std::string ToolPath(const char* name) {
  const auto& tools = GetPlatformSettings().toolPaths;
  const auto found = tools.find(name);
  return found == tools.end() ? std::string() : found->second;
}

int StatusOfPkcheck(int exitCode) {
  switch (exitCode) {
    case 0: return kAuthorizationSuccess;
    case 1: return kAuthorizationDenied;
    case 2: return kAuthorizationInteractionNotAllowed;
    case 3: return kAuthorizationCanceled;
    default: return kAuthorizationInternal;
  }
}

}  // namespace

int CheckPolkitAuthorization(pid_t pid, uid_t uid, bool allowInteraction) {
  const std::string tool = ToolPath("pkcheck");
  const std::optional<unsigned long long> startTime = ProcessStartTime(pid);
  if (tool.empty() || !startTime) return kAuthorizationInternal;
  ChildLaunch launch;
  launch.path = tool;
  // The start time and uid pin the subject, so a recycled process id cannot borrow the answer.
  launch.arguments = {"--action-id", kHelperPolkitAction, "--process",
                      std::to_string(pid) + "," + std::to_string(*startTime) + "," +
                          std::to_string(uid)};
  if (allowInteraction) launch.arguments.push_back("--allow-user-interaction");
  launch.quiet = true;
  const pid_t child = StartChild(launch);
  if (child < 0) return kAuthorizationToolExecuteFailure;
  return StatusOfPkcheck(WaitForChild(child));
}

int SystemElevation::Authorize() {
  if (geteuid() == 0) return kAuthorizationSuccess;
  return CheckPolkitAuthorization(getpid(), getuid(), true);
}

bool SystemElevation::EnsureConnection() {
  if (connection_ && connection_->usable()) return true;
  connection_ = HelperConnection::Connect(GetPlatformSettings().helperSocketPath);
  return connection_ != nullptr;
}

bool SystemElevation::IsHelperAnswering() {
  std::lock_guard<std::mutex> lock(mutex_);
  return EnsureConnection();
}

HelperExchange SystemElevation::SendToHelper(const std::string& request,
                                             std::optional<std::chrono::milliseconds> timeout) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!EnsureConnection()) return {};
  HelperExchange exchange = connection_->Exchange(request, timeout);
  if (exchange.status != HelperExchangeStatus::kReplied) connection_.reset();
  return exchange;
}

int SystemElevation::RunWithPrivileges(const std::string& path,
                                       const std::vector<std::string>& arguments) {
  ChildLaunch launch;
  launch.path = ToolPath("pkexec");
  if (launch.path.empty()) return kAuthorizationToolExecuteFailure;
  // pkexec takes this process as the subject to authorise, so it must be our own child.
  launch.arguments.push_back(path);
  launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
  const pid_t child = StartChild(launch);
  if (child < 0) return kAuthorizationToolExecuteFailure;
  // The kernel names a process after the first 15 bytes of its program's file name.
  const std::string toolName = launch.path.substr(launch.path.rfind('/') + 1).substr(0, 15);
  // pkexec runs the program in its own process: a new command name means the prompt was
  // answered and the program runs. The user may take as long as they like at the prompt.
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) {
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (code == kPkexecDismissed) return kAuthorizationCanceled;
      if (code == kPkexecNotAuthorized || code < 0) return kAuthorizationDenied;
      return kAuthorizationSuccess;  // the program ran and has already ended
    }
    if (ended < 0 && errno != EINTR) return kAuthorizationInternal;
    const std::string name = ProcessCommandName(child);
    if (!name.empty() && name != toolName) {
      ReapChildInBackground(child);
      return kAuthorizationSuccess;
    }
    std::this_thread::sleep_for(kPrivilegedStartPoll);
  }
}

}  // namespace platform
