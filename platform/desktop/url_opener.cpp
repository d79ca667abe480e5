#include "platform/desktop/url_opener.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/scoped_fd.h"
#include "platform/http/url_parts.h"
#include "platform/settings/platform_settings.h"

namespace platform {
namespace {

bool IsOpenableUrl(const std::string& url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  const UrlParts parts = SplitUrl(url);
  return (parts.scheme == "http" || parts.scheme == "https") && !parts.host.empty();
}

// Runs in the forked children: only async-signal-safe calls from here on.
[[noreturn]] void RunDetached(const char* tool, char* const argv[], int errorFd) {
  setsid();
  const pid_t grandchild = fork();
  if (grandchild != 0) {
    if (grandchild < 0) {
      const int error = errno;
      (void)!write(errorFd, &error, sizeof error);
    }
    _exit(0);
  }
  const int devNull = open("/dev/null", O_RDONLY);
  if (devNull >= 0) dup2(devNull, STDIN_FILENO);
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  execv(tool, argv);
  const int error = errno;
  (void)!write(errorFd, &error, sizeof error);
  _exit(127);
}

}  // namespace

bool OpenUrlInBrowser(const std::string& url) {
  if (!IsOpenableUrl(url)) return false;
  const auto& tools = GetPlatformSettings().toolPaths;
  const auto found = tools.find("xdg-open");
  if (found == tools.end()) return false;
  std::string tool = found->second;
  std::string argument = url;
  char* const argv[] = {tool.data(), argument.data(), nullptr};

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  ScopedFd readEnd(fds[0]);
  ScopedFd writeEnd(fds[1]);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) RunDetached(tool.c_str(), argv, writeEnd.Get());

  writeEnd.Reset();
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes without data when the tool's exec succeeded.
  int error = 0;
  ssize_t got = 0;
  do {
    got = read(readEnd.Get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == 0;
}

}  // namespace platform
