/*
 * Starts a program through two forks, so that the program is no child of the caller, and learns
 * over a pipe whether its exec worked. The first child opens a new session, forks again and exits,
 * which lets the parent reap it quickly. The second child runs the program or writes its errno to
 * the pipe.
 */
#include "platform/desktop/detached_start.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/scoped_fd.h"

namespace platform {
namespace {

// Runs in the forked children: only async-signal-safe calls from here on.
[[noreturn]] void RunDetached(const char* program, char* const argv[], int errorFd) {
  setsid();
  const pid_t grandchild = fork();
  if (grandchild != 0) {
    if (grandchild < 0) {
      const int error = errno;
      (void)!write(errorFd, &error, sizeof error);
    }
    // The first child ends here either way; after a failed fork, the errno already in the pipe
    // tells the parent.
    _exit(0);
  }
  const int devNull = open("/dev/null", O_RDONLY);
  if (devNull >= 0) dup2(devNull, STDIN_FILENO);
  // Marking the descriptors instead of closing them keeps errorFd usable, so a failed execv can
  // still be reported.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  execv(program, argv);
  const int error = errno;
  (void)!write(errorFd, &error, sizeof error);
  _exit(127);
}

}  // namespace

bool StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
  std::string path = program;
  std::vector<std::string> texts = arguments;
  // The array is built before the fork because allocating is not async-signal-safe. It points into
  // `path` and `texts`, which must not change afterwards.
  std::vector<char*> argv = {path.data()};
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  ScopedFd readEnd(fds[0]);
  ScopedFd writeEnd(fds[1]);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) RunDetached(path.c_str(), argv.data(), writeEnd.Get());

  // The parent must drop its own write end, or the read below would never see the end of the pipe.
  writeEnd.Reset();
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes without data when the program's exec succeeded.
  int error = 0;
  ssize_t got = 0;
  do {
    got = read(readEnd.Get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == 0;
}

}  // namespace platform
