/*
 * Starts a program directly, gathers what it writes and then collects its exit status. The pipe is
 * made first, the child is spawned with its output tied to it, and the parent gives up its own
 * write end before it reads. Waiting comes last: a tool that filled the pipe would block forever
 * if its parent waited for it before reading.
 */
#include "foundation/security/tool_output.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

extern char** environ;

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset() {
    // The member becomes -1 as the descriptor is handed to close, so a later Reset or the
    // destructor cannot close the same number again after it has been reused.
    if (fd_ >= 0) close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

// Spawn attributes and file actions, destroyed with the scope.
class SpawnSetup {
 public:
  SpawnSetup() {
    actionsValid_ = posix_spawn_file_actions_init(&actions_) == 0;
    attributesValid_ = posix_spawnattr_init(&attributes_) == 0;
  }
  ~SpawnSetup() {
    if (actionsValid_) posix_spawn_file_actions_destroy(&actions_);
    if (attributesValid_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Output and errors go to `writeEnd`; input is empty; signals start at their defaults.
  bool Prepare(int writeEnd) {
    // Blocked and ignored signals are inherited across exec. The empty mask and the full set of
    // defaults keep the caller's choices from reaching the tool.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    return actionsValid_ && attributesValid_ &&
           posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
           posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
           posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) ==
               0 &&
           posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) ==
               0 &&
           posix_spawn_file_actions_adddup2(&actions_, writeEnd, STDOUT_FILENO) == 0 &&
           posix_spawn_file_actions_adddup2(&actions_, writeEnd, STDERR_FILENO) == 0;
  }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  bool actionsValid_ = false;
  bool attributesValid_ = false;
};

int WaitForExit(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ReadToEnd(int fd, std::string& output) {
  char buffer[8192];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    // The inner min keeps the unsigned subtraction from wrapping. With 10 bytes of room and 8192
    // read, 10 are kept, and later rounds append 0.
    const size_t room = kMaxToolOutput - std::min(output.size(), kMaxToolOutput);
    output.append(buffer, std::min(room, static_cast<size_t>(count)));
  }
}

}  // namespace

bool RunToolForOutput(const std::string& executablePath, const std::vector<std::string>& arguments,
                      std::string& output, int& exitStatus) {
  int ends[2];
  // Close-on-exec keeps these two descriptors out of the tool and of programs other threads start;
  // the copies made by dup2 do not carry the flag and survive exec.
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  Fd readEnd(ends[0]);
  Fd writeEnd(ends[1]);
  SpawnSetup setup;
  if (!setup.Prepare(writeEnd.get())) return false;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executablePath.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawn(&child, executablePath.c_str(), setup.actions(), setup.attributes(), argv.data(),
                  environ) != 0) {
    return false;
  }
  // Only the child holds the write end now, so the read below ends when the child does.
  writeEnd.Reset();
  // `output` and `exitStatus` are touched only from here on, so a failed start leaves both as they
  // were.
  output.clear();
  ReadToEnd(readEnd.get(), output);
  exitStatus = WaitForExit(child);
  return true;
}
