#include "installer/ipc/install_helper_launch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/security/code_signature_check.h"
#include "foundation/threads/process_utils.h"
#include "platform/files/scoped_fd.h"

namespace {

// Only root may change it: owned by root, group-writable only for root's group, and writable by
// others only for a sticky folder, where others cannot replace root's entries.
bool OnlyRootMayChange(const struct stat& status) {
  if (status.st_uid != 0) return false;
  if ((status.st_mode & S_IWGRP) != 0 && status.st_gid != 0) return false;
  if ((status.st_mode & S_IWOTH) != 0 && !(S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX))) {
    return false;
  }
  return true;
}

// The real path of an open file, every link resolved.
std::string PathOfDescriptor(int fd) {
  char buffer[4096];
  const ssize_t length =
      readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

bool FoldersAboveOnlyRootMayChange(const std::string& realPath) {
  if (realPath.empty() || realPath[0] != '/') return false;
  std::string folder = realPath;
  while (folder.size() > 1) {
    const size_t slash = folder.rfind('/');
    folder = slash == 0 ? "/" : folder.substr(0, slash);
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0 || !OnlyRootMayChange(status)) return false;
  }
  return true;
}

}  // namespace

bool LaunchVerifiedProgram(const std::string& path, const std::vector<std::string>& arguments,
                           std::string& refusal) {
  ScopedFd program(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!program.IsValid() || fstat(program.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    refusal = "not a regular file";
    return false;
  }
  if (geteuid() == 0 && (!OnlyRootMayChange(status) ||
                         !FoldersAboveOnlyRootMayChange(PathOfDescriptor(program.Get())))) {
    refusal = "the file or a folder above it may be changed by others than root";
    return false;
  }
  // Another process reaches our descriptor through our own /proc entry.
  const std::string descriptorPath =
      "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(program.Get());
  std::string chain;
  if (IsCANameChainEmpty(descriptorPath, chain)) {
    refusal = "not validly signed";
    return false;
  }
  if (!IsTrustedOrganizationChain(chain)) {
    refusal = "not signed by an accepted signer";
    return false;
  }
  int errorCode = 0;
  int exitStatus = 0;
  if (!ProcessUtils::LaunchProcess(descriptorPath, arguments, errorCode, false, exitStatus, false,
                                   nullptr)) {
    refusal = "cannot be started";
    return false;
  }
  return true;
}
