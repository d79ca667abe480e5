#include "emulator/root_folder.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string_view>

#include "foundation/text/text_checks.h"

namespace emulator {
namespace {

// Every segment of an absolute path is a name: not empty, ".", or "..".
bool IsCleanPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  path.remove_prefix(1);
  while (true) {
    const size_t end = path.find('/');
    const std::string_view segment = path.substr(0, end);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == std::string_view::npos) return true;
    path.remove_prefix(end + 1);
  }
}

std::optional<std::string> Resolve(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

}  // namespace

bool PercentDecode(const std::string& text, std::string& decoded) {
  decoded.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      const int high = i + 2 < text.size() ? text_checks::HexDigitValue(text[i + 1]) : -1;
      const int low = high >= 0 ? text_checks::HexDigitValue(text[i + 2]) : -1;
      if (low < 0) return false;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\0') return false;
    decoded.push_back(c);
  }
  return true;
}

std::optional<RootFolder> RootFolder::Open(const std::string& folder, std::string& error) {
  const std::optional<std::string> resolved = Resolve(folder);
  struct stat info {};
  if (!resolved || stat(resolved->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = folder + " is not a folder";
    return std::nullopt;
  }
  return RootFolder(*resolved);
}

ServeFailure RootFolder::OpenFile(const std::string& urlPath, ServedFile& file) const {
  std::string path;
  if (!PercentDecode(urlPath, path) || !IsCleanPath(path)) return ServeFailure::kBadPath;
  const std::optional<std::string> resolved = Resolve(path_ + path);
  if (!resolved) return ServeFailure::kNotFound;
  const std::string inside = path_ == "/" ? "/" : path_ + "/";
  if (resolved->compare(0, inside.size(), inside) != 0) return ServeFailure::kOutside;
  // What was checked has no links left; one swapped in since is not followed.
  ScopedFd fd(open(resolved->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat info {};
  if (!fd.IsValid() || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return ServeFailure::kNotFound;
  }
  file.fd = std::make_shared<const ScopedFd>(std::move(fd));
  file.size = static_cast<uint64_t>(info.st_size);
  file.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  return ServeFailure::kNone;
}

}  // namespace emulator
