#ifndef FOUNDATION_THREADS_SPAWN_SETUP_H_
#define FOUNDATION_THREADS_SPAWN_SETUP_H_

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

// File actions and attributes for posix_spawn, destroyed with the scope.
class SpawnSetup {
 public:
  SpawnSetup();
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The child starts with no blocked signals and default dispositions, whatever the calling
  // thread blocks or this process ignores (SIGPIPE, for one).
  bool ResetSignals();
  bool DiscardOutput();
  bool EmptyInput();
  // The child's `stream` becomes a copy of `fd`.
  bool SendTo(int fd, int stream);
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  bool actionsValid_;
  bool attributesValid_;
};

// Starts `path` with argv[0] = path followed by `arguments`; the child's id, or -1.
pid_t Spawn(const std::string& path, const std::vector<std::string>& arguments,
            const SpawnSetup& setup);

#endif  // FOUNDATION_THREADS_SPAWN_SETUP_H_
