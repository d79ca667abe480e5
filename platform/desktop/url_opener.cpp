#include "platform/desktop/url_opener.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/files/scoped_fd.h"
#include "platform/http/url_parts.h"
#include "platform/settings/platform_settings.h"

namespace platform {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path a file URL names; empty for another URL, a host other than "localhost", a
// malformed escape or a NUL byte.
std::string LocalPathOfFileUrl(const std::string& url) {
  if (SplitUrl(url).scheme != "file") return "";
  std::string_view rest = std::string_view(url).substr(url.find("://") + 3);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return "";
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && (host.size() != 9 || strncasecmp(host.data(), "localhost", 9) != 0)) {
    return "";
  }
  std::string path;
  for (size_t i = slash; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      const int high = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
      const int low = i + 2 < rest.size() ? HexValue(rest[i + 2]) : -1;
      if (high < 0 || low < 0) return "";
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\0') return "";
    path += c;
  }
  return path;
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

// Starts the opener tool with `argument`; true once its exec succeeded.
bool StartOpener(std::string argument) {
  const auto& tools = GetPlatformSettings().toolPaths;
  const auto found = tools.find("xdg-open");
  if (found == tools.end()) return false;
  std::string tool = found->second;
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

}  // namespace

bool IsBrowserUrl(const std::string& url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  const UrlParts parts = SplitUrl(url);
  return (parts.scheme == "http" || parts.scheme == "https") && !parts.host.empty();
}

bool OpenUrlInBrowser(const std::string& url) {
  return IsBrowserUrl(url) && StartOpener(url);
}

bool OpenFileUrl(const std::string& url) {
  const std::string path = LocalPathOfFileUrl(url);
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && StartOpener(path);
}

}  // namespace platform
