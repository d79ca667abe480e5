#include "foundation/files/disk_image_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/files/scoped_fd.h"
#include "platform/settings/platform_settings.h"

extern char** environ;

namespace {

constexpr size_t kMaxToolOutput = 16u << 20;

class SpawnActions {
 public:
  SpawnActions() { valid_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (valid_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  bool Redirect(int from, int to) {
    return valid_ && posix_spawn_file_actions_adddup2(&actions_, from, to) == 0;
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool valid_ = false;
};

class SpawnAttributes {
 public:
  // The child starts with no blocked signals and default dispositions.
  SpawnAttributes() {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    initialized_ = posix_spawnattr_init(&attributes_) == 0;
    valid_ =
        initialized_ && posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
        posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~SpawnAttributes() {
    if (initialized_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  bool valid() const { return valid_; }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool initialized_ = false;
  bool valid_ = false;
};

int WaitForExit(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return -1;
}

// Reads until the end; beyond the cap the bytes are drained so the child never blocks.
bool ReadAll(int fd, std::string& output) {
  char buffer[8192];
  bool withinCap = true;
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) return withinCap;
    if (output.size() + static_cast<size_t>(count) > kMaxToolOutput) withinCap = false;
    if (withinCap) output.append(buffer, static_cast<size_t>(count));
  }
}

}  // namespace

std::string DiskImageToolPath() {
  const auto& tools = platform::GetPlatformSettings().toolPaths;
  const auto found = tools.find("hdiutil");
  return found == tools.end() ? std::string() : found->second;
}

bool RunDiskImageTool(const std::vector<std::string>& arguments, bool joinErrors,
                      std::string& output, int& exitStatus) {
  const std::string path = DiskImageToolPath();
  if (path.empty()) return false;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  ScopedFd readEnd(ends[0]);
  ScopedFd writeEnd(ends[1]);
  SpawnActions actions;
  SpawnAttributes attributes;
  if (!attributes.valid() || !actions.Redirect(writeEnd.Get(), STDOUT_FILENO) ||
      (joinErrors && !actions.Redirect(writeEnd.Get(), STDERR_FILENO))) {
    return false;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawn(&child, path.c_str(), actions.get(), attributes.get(), argv.data(), environ) !=
      0) {
    return false;
  }
  writeEnd.Reset();
  output.clear();
  const bool complete = ReadAll(readEnd.Get(), output);
  exitStatus = WaitForExit(child);
  return complete;
}
