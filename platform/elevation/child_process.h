#ifndef PLATFORM_ELEVATION_CHILD_PROCESS_H_
#define PLATFORM_ELEVATION_CHILD_PROCESS_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

// A program to start with an argument vector; never through a shell.
struct ChildLaunch {
  std::string path;
  std::vector<std::string> arguments;  // after argv[0]
  std::string argv0;                   // empty: the path
  // The whole environment of the child; none: this process's.
  std::optional<std::vector<std::string>> environment;
  bool quiet = false;  // standard output and errors to /dev/null
};

// Starts the child with default signal handling and an empty standard input; -1 on failure.
pid_t StartChild(const ChildLaunch& launch);

// Waits for the child: its exit code, 128 + the signal that ended it, or -1.
int WaitForChild(pid_t child);

// Collects the child's exit on a thread of its own, so that a child nobody waits for leaves no
// zombie. The thread holds nothing but the process id.
void ReapChildInBackground(pid_t child);

// The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat).
std::optional<unsigned long long> ProcessStartTime(pid_t pid);

// The command name of a process (field 2 of /proc/<pid>/stat), which changes when it runs
// another program; empty when the process is gone.
std::string ProcessCommandName(pid_t pid);

}  // namespace platform

#endif  // PLATFORM_ELEVATION_CHILD_PROCESS_H_
