/*
 * Starts child processes with posix_spawn, collects their exit with waitpid, and reads facts about
 * a running process from /proc. A process id from StartChild goes either to WaitForChild, which
 * blocks, or to ReapChildInBackground, which runs the same wait on a detached thread; an exit can
 * be collected only once, so one child takes one of these ways. ProcessStartTime and
 * ProcessCommandName both parse the same line through ReadStat and differ in the part they return.
 */
#include "platform/elevation/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/files/file_io.h"

extern char** environ;

namespace platform {
namespace {

// The pointers lead into the strings themselves, so `texts` must outlive the result and stay
// unchanged meanwhile. The closing null is how posix_spawn finds the end of argv and of the
// environment.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The fields of /proc/<pid>/stat after the command name, and the command name itself.
bool ReadStat(pid_t pid, std::string& commandName, std::vector<std::string>& fields) {
  std::string line;
  if (ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", {4096, true}, line) !=
      FileReadStatus::kOk) {
    return false;
  }
  line = line.substr(0, line.find('\n'));
  const size_t open = line.find('(');
  // A command name may itself hold spaces and parentheses, so the last ')' ends it: "7 (a) b) S 1"
  // gives the name "a) b" and the fields "S" and "1".
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  commandName = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  while (rest >> field) fields.push_back(field);
  return true;
}

}  // namespace

pid_t StartChild(const ChildLaunch& launch) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals would otherwise pass on to the new program. The first call that
  // fails leaves `ready` false, which skips the spawn but still reaches the destroy calls below.
  bool ready = posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
               posix_spawnattr_setflags(&attributes,
                                        POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
               posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY,
                                                0) == 0;
  if (launch.quiet) {
    // File actions run in the order they were added, so standard output must be open before
    // standard error is made a copy of it.
    ready = ready &&
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) ==
                0 &&
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO) == 0;
  }
  std::vector<std::string> argv{launch.argv0.empty() ? launch.path : launch.argv0};
  argv.insert(argv.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argvPointers = Pointers(argv);
  std::vector<std::string> environment = launch.environment.value_or(std::vector<std::string>{});
  std::vector<char*> environmentPointers = Pointers(environment);
  pid_t child = -1;
  // An environment that is present but empty gives the child no variables at all; only an absent
  // one passes on `environ`.
  if (ready && posix_spawn(&child, launch.path.c_str(), &actions, &attributes, argvPointers.data(),
                           launch.environment ? environmentPointers.data() : environ) != 0) {
    child = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return child;
}

int WaitForChild(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ReapChildInBackground(pid_t child) {
  try {
    std::thread([child] { WaitForChild(child); }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until this process ends; nothing worse.
  }
}

std::optional<unsigned long long> ProcessStartTime(pid_t pid) {
  std::string name;
  std::vector<std::string> fields;
  // Field 22 of the whole line is the 20th after the command name (which is field 2).
  if (!ReadStat(pid, name, fields) || fields.size() < 20) return std::nullopt;
  try {
    return std::stoull(fields[19]);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string ProcessCommandName(pid_t pid) {
  std::string name;
  std::vector<std::string> fields;
  return ReadStat(pid, name, fields) ? name : std::string();
}

}  // namespace platform
