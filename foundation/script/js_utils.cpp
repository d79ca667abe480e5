#include "foundation/script/js_utils.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "foundation/logging/logger.h"
#include "foundation/script/script_wire.h"
#include "foundation/threads/spawn_setup.h"
#include "platform/files/file_io.h"
#include "platform/files/scoped_fd.h"
#include "platform/settings/platform_settings.h"
#include "platform/settings/running_bundle.h"
#include "platform/system/process_memory.h"

namespace {

constexpr const char* kComponent = "JSUtils";
constexpr const char* kRunnerTool = "script-runner";
constexpr const char* kRunnerName = "zov-script-runner";
// How often the runner's memory is looked at; a script can grow by little more in between.
constexpr int kWatchIntervalMs = 5;
// A runner that outlives its script's time limit by this much is stuck outside script code.
constexpr std::chrono::seconds kStuckGrace{10};
// Far above any reply a script's function can give.
constexpr size_t kMaxReplyBytes = 64u << 20;

bool IsIdentifierCharacter(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
  return letter || (!first && c >= '0' && c <= '9');
}

// The name is pasted into the wrapper's source, so anything but one plain identifier could change
// what that source does.
bool IsPlainIdentifier(const std::string& name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (!IsIdentifierCharacter(name[i], i == 0)) return false;
  }
  return true;
}

// The platform settings' "script-runner" tool, else the runner beside the running program.
std::string RunnerPath() {
  const auto& tools = platform::GetPlatformSettings().toolPaths;
  if (const auto found = tools.find(kRunnerTool); found != tools.end() && !found->second.empty()) {
    return found->second;
  }
  const std::string executable = platform::RunningExecutablePath();
  const size_t slash = executable.rfind('/');
  return slash == std::string::npos ? "" : executable.substr(0, slash + 1) + kRunnerName;
}

// Writes the request to the runner without letting a runner that is gone raise SIGPIPE here.
bool SendRequest(int fd, const std::string& request) {
  sigset_t pipeSignal;
  sigset_t saved;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &saved);
  const bool sent = platform::WriteAll(fd, request);
  if (!sent && errno == EPIPE) {
    const timespec now{0, 0};
    sigtimedwait(&pipeSignal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return sent;
}

// The runner process: its standard input and output are our pipes; everything else is closed
// on exec. Killed and reaped with the object unless it was waited for.
class RunnerProcess {
 public:
  RunnerProcess() = default;
  ~RunnerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  RunnerProcess(const RunnerProcess&) = delete;
  RunnerProcess& operator=(const RunnerProcess&) = delete;

  bool Start(const std::string& path) {
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0) return false;
    ScopedFd inputRead(input[0]);
    input_ = ScopedFd(input[1]);
    if (pipe2(output, O_CLOEXEC) != 0) return false;
    output_ = ScopedFd(output[0]);
    ScopedFd outputWrite(output[1]);
    SpawnSetup setup;
    if (!setup.ResetSignals() || !setup.SendTo(inputRead.Get(), STDIN_FILENO) ||
        !setup.SendTo(outputWrite.Get(), STDOUT_FILENO)) {
      return false;
    }
    pid_ = Spawn(path, {}, setup);
    return pid_ > 0;
  }

  pid_t pid() const { return pid_; }
  int input() const { return input_.Get(); }
  int output() const { return output_.Get(); }
  void CloseInput() { input_.Reset(); }
  void Kill() { kill(pid_, SIGKILL); }
  void Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  ScopedFd input_;
  ScopedFd output_;
};

enum class RunEnd { kAnswered, kOverMemory, kStuck, kBroken };

// Reads the runner's reply while watching its memory and its time.
RunEnd CollectReply(RunnerProcess& runner, uint64_t memoryLimit,
                    std::chrono::milliseconds timeLimit, std::string& reply) {
  const auto deadline = std::chrono::steady_clock::now() + timeLimit * 2 + kStuckGrace;
  char buffer[65536];
  for (;;) {
    pollfd entry{runner.output(), POLLIN, 0};
    const int ready = poll(&entry, 1, kWatchIntervalMs);
    if (ready < 0 && errno != EINTR) return RunEnd::kBroken;
    if (ready > 0) {
      const ssize_t count = read(runner.output(), buffer, sizeof buffer);
      if (count < 0 && errno != EINTR) return RunEnd::kBroken;
      if (count == 0) return RunEnd::kAnswered;
      if (count > 0) reply.append(buffer, static_cast<size_t>(count));
      if (reply.size() > kMaxReplyBytes) return RunEnd::kBroken;
    }
    uint64_t resident = 0;
    if (platform::ReadResidentBytes(runner.pid(), resident) && resident > memoryLimit) {
      return RunEnd::kOverMemory;
    }
    if (std::chrono::steady_clock::now() > deadline) return RunEnd::kStuck;
  }
}

}  // namespace

bool JSUtils::ExecuteScriptFunction(const std::string& script, const std::string& functionName,
                                    const std::vector<std::string>& arguments, std::string& result,
                                    tarvo::Logger* logger, std::chrono::milliseconds timeLimit,
                                    uint64_t memoryLimit) {
  result.clear();
  if (!IsPlainIdentifier(functionName)) {
    tarvo::LogTo(logger, tarvo::kLogLevelError, kComponent, "JS Error: Invalid function name: %s",
                 functionName.c_str());
    return false;
  }

  const std::string runnerPath = RunnerPath();
  RunnerProcess runner;
  if (runnerPath.empty() || !runner.Start(runnerPath)) {
    tarvo::LogTo(logger, tarvo::kLogLevelError, kComponent,
                 "JS Error: Could not start the script runner %s", runnerPath.c_str());
    return false;
  }
  const ScriptRequest request{script, functionName, arguments, timeLimit.count()};
  // The runner reads the whole request before it writes anything, so nothing waits on us.
  const bool sent = SendRequest(runner.input(), EncodeScriptRequest(request));
  runner.CloseInput();
  std::string replyBytes;
  const RunEnd end = sent ? CollectReply(runner, memoryLimit, timeLimit, replyBytes)
                          : RunEnd::kBroken;
  if (end != RunEnd::kAnswered) runner.Kill();
  runner.Wait();

  ScriptReply reply;
  if (end == RunEnd::kOverMemory) {
    tarvo::LogTo(logger, tarvo::kLogLevelError, kComponent,
                 "JS Error: Script stopped after using more than %llu bytes of memory.",
                 static_cast<unsigned long long>(memoryLimit));
    return false;
  }
  if (end == RunEnd::kStuck) {
    tarvo::LogTo(logger, tarvo::kLogLevelError, kComponent,
                 "JS Error: Script runner stopped after running far beyond its time limit.");
    return false;
  }
  if (end != RunEnd::kAnswered || !DecodeScriptReply(replyBytes, reply)) {
    tarvo::LogTo(logger, tarvo::kLogLevelError, kComponent,
                 "JS Error: The script runner ended without an answer.");
    return false;
  }
  for (const ScriptLogLine& line : reply.log) {
    tarvo::LogTo(logger, line.level, kComponent, "%s", line.message.c_str());
  }
  if (!reply.returnedString) return false;
  result = std::move(reply.result);
  return true;
}
