/*
 * Prepares and starts child processes through posix_spawn. A caller builds a SpawnSetup, adds the
 * redirections and signal settings it wants, checks each result, and passes it to Spawn, which
 * only reads it. The settings take effect in the child, so this process's own streams and signals
 * stay as they are.
 */
#include "foundation/threads/spawn_setup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/security/root_run_policy.h"

extern char** environ;

SpawnSetup::SpawnSetup() {
  // The outcome is remembered because only an initialised object may be changed or destroyed;
  // after a failure the setters return false.
  actionsValid_ = posix_spawn_file_actions_init(&actions_) == 0;
  attributesValid_ = posix_spawnattr_init(&attributes_) == 0;
}

SpawnSetup::~SpawnSetup() {
  if (actionsValid_) posix_spawn_file_actions_destroy(&actions_);
  if (attributesValid_) posix_spawnattr_destroy(&attributes_);
}

bool SpawnSetup::ResetSignals() {
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  // The mask and the default set are ignored by posix_spawn unless these flags are set as well.
  const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  return attributesValid_ && posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
         posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
         posix_spawnattr_setflags(&attributes_, flags) == 0;
}

bool SpawnSetup::DiscardOutput() {
  return actionsValid_ && posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null",
                                                           O_WRONLY, 0) == 0;
}

bool SpawnSetup::EmptyInput() {
  return actionsValid_ &&
         posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0;
}

bool SpawnSetup::SendTo(int fd, int stream) {
  return actionsValid_ && posix_spawn_file_actions_adddup2(&actions_, fd, stream) == 0;
}

pid_t Spawn(const std::string& path, const std::vector<std::string>& arguments,
            const SpawnSetup& setup) {
  if (!MayRunProgram(path)) {
    errno = EACCES;
    return -1;
  }
  // argv borrows the strings' own buffers, so path and arguments must stay unchanged until
  // posix_spawn returns. The closing null marks the end of the list.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawn(&child, path.c_str(), setup.actions(), setup.attributes(), argv.data(),
                  environ) != 0) {
    return -1;
  }
  return child;
}
