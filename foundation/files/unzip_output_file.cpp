/*
 * Creates a temporary file, fills it and renames it within its folder. CreateIn or CreateAt comes
 * first, then Write and a mode, then CommitAs. The later steps find the file through folderFd_ and
 * name_, and an empty name_ means there is nothing to remove.
 */
#include "foundation/files/unzip_output_file.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

namespace {

constexpr char kHiddenTemplate[] = ".zovunz.XXXXXX";
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kFallbackUmask = 022;

// The umask without changing it: umask(2) sets it, which would race with other threads.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      try {
        // The value is octal: "0022" becomes 022, which turns 0666 into 0644 in SetDefaultMode.
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
      } catch (const std::exception&) {
        break;
      }
    }
  }
  return kFallbackUmask;
}

}  // namespace

bool UnzipOutputFile::CreateIn(int folderFd) {
  Discard();
  // mkostemp takes no folder descriptor, so the path goes through /proc. `folderFd` is only
  // borrowed and must stay open until CommitAs or Discard.
  std::string path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + kHiddenTemplate;
  if (!CreateAt(path)) return false;
  folderFd_ = folderFd;
  name_ = name_.substr(name_.rfind('/') + 1);
  return true;
}

bool UnzipOutputFile::CreateAt(const std::string& pathTemplate) {
  Discard();
  std::vector<char> path(pathTemplate.begin(), pathTemplate.end());
  path.push_back('\0');
  fd_.Reset(::mkostemp(path.data(), O_CLOEXEC));
  if (!fd_.IsValid()) return false;
  folderFd_ = AT_FDCWD;
  name_ = path.data();
  return true;
}

bool UnzipOutputFile::Write(const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t written = ::write(fd_.Get(), bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool UnzipOutputFile::SetMode(mode_t mode) { return ::fchmod(fd_.Get(), mode) == 0; }

bool UnzipOutputFile::SetDefaultMode() { return SetMode(kNewFileMode & ~CurrentUmask()); }

bool UnzipOutputFile::CommitAs(const std::string& finalName) {
  if (!fd_.Close()) return false;
  // After a failed rename name_ is still set, so Discard removes the temporary file.
  if (::renameat(folderFd_, name_.c_str(), folderFd_, finalName.c_str()) != 0) return false;
  name_.clear();
  return true;
}

void UnzipOutputFile::Discard() {
  fd_.Reset();
  if (!name_.empty()) ::unlinkat(folderFd_, name_.c_str(), 0);
  name_.clear();
  folderFd_ = AT_FDCWD;
}
