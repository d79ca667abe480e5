#include "standins/root_helper/program_launch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/elevation/child_process.h"
#include "platform/elevation/elevation_invoker.h"
#include "platform/settings/running_bundle.h"

namespace root_helper {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool StatOf(const std::string& path, struct stat& status) {
  return !path.empty() && stat(path.c_str(), &status) == 0;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A path made of plain names: no empty, "." or ".." component.
bool HasPlainComponents(const std::string& path) {
  size_t start = path[0] == '/' ? 1 : 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    start = end + 1;
  }
  return true;
}

// Opens the folder `relative` below the open folder `base`, with `create` making missing ones,
// never following a link. -1 on failure.
int OpenFolderBelow(int base, const std::string& relative, bool create) {
  int current = dup(base);
  size_t start = 0;
  while (current >= 0 && start < relative.size()) {
    const size_t end = std::min(relative.find('/', start), relative.size());
    const std::string name = relative.substr(start, end - start);
    if (create && mkdirat(current, name.c_str(), 0755) != 0 && errno != EEXIST) {
      close(current);
      return -1;
    }
    const int next = openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(current);
    current = next;
    start = end + 1;
  }
  return current;
}

bool CopyFileInto(int sourceFd, const struct stat& status, int folder, const std::string& name) {
  const std::string temporary = "." + name + ".copying";
  unlinkat(folder, temporary.c_str(), 0);
  platform::OwnedFd target(openat(folder, temporary.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!target.valid()) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(sourceFd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) break;
    for (ssize_t written = 0; written < count;) {
      const ssize_t step = write(target.get(), buffer + written, static_cast<size_t>(count - written));
      if (step < 0 && errno == EINTR) continue;
      if (step <= 0) return false;
      written += step;
    }
  }
  if (fchmod(target.get(), status.st_mode & 0755) != 0) return false;
  return renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
}

// Copies the open file or folder `sourceFd` as `name` into `folder`; a link inside refuses.
bool CopyInto(int sourceFd, int folder, const std::string& name) {
  struct stat status {};
  if (fstat(sourceFd, &status) != 0) return false;
  if (S_ISREG(status.st_mode)) return CopyFileInto(sourceFd, status, folder, name);
  if (!S_ISDIR(status.st_mode)) return false;
  platform::OwnedFd target(OpenFolderBelow(folder, name, true));
  platform::OwnedFd listing(dup(sourceFd));
  DIR* entries = listing.valid() ? fdopendir(listing.get()) : nullptr;
  if (!target.valid() || entries == nullptr) return false;
  listing.release();  // the DIR owns the descriptor now
  bool copied = true;
  while (const dirent* entry = readdir(entries)) {
    const std::string child = entry->d_name;
    if (child == "." || child == "..") continue;
    platform::OwnedFd childFd(openat(dirfd(entries), child.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!childFd.valid() || !CopyInto(childFd.get(), target.get(), child)) {
      copied = false;
      break;
    }
  }
  closedir(entries);
  return copied;
}

bool CopyEntryBelow(const CopyEntry& entry, const std::string& folder, int folderFd) {
  const auto& [source, destination] = entry;
  if (source.size() <= folder.size() + 1 || source.compare(0, folder.size(), folder) != 0 ||
      (folder != "/" && source[folder.size()] != '/') || !HasPlainComponents(source)) {
    return false;
  }
  if (!destination.empty() && (destination[0] == '/' || !HasPlainComponents(destination))) {
    return false;
  }
  // The source is opened step by step below the folder, so a link on its way refuses it.
  const std::string relative = source.substr(folder == "/" ? 1 : folder.size() + 1);
  const size_t slash = relative.rfind('/');
  platform::OwnedFd sourceFolder(slash == std::string::npos
                                     ? dup(folderFd)
                                     : OpenFolderBelow(folderFd, relative.substr(0, slash), false));
  const std::string name = relative.substr(slash == std::string::npos ? 0 : slash + 1);
  if (!sourceFolder.valid()) return false;
  platform::OwnedFd sourceFd(
      openat(sourceFolder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  platform::OwnedFd target(destination.empty() ? dup(folderFd)
                                               : OpenFolderBelow(folderFd, destination, true));
  if (!sourceFd.valid() || !target.valid()) return false;
  struct stat from {};
  struct stat to {};
  // Copying a file onto itself is already done.
  if (fstat(sourceFd.get(), &from) == 0 &&
      fstatat(target.get(), name.c_str(), &to, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(from, to)) {
    return true;
  }
  return CopyInto(sourceFd.get(), target.get(), name);
}

}  // namespace

std::optional<platform::OwnedFd> OpenAllowedProgram(const std::string& path, const Caller& caller,
                                                    const std::string& suiteInstaller,
                                                    std::string& error) {
  platform::OwnedFd program(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!program.valid() || fstat(program.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      (status.st_mode & S_IXUSR) == 0) {
    error = "ProgramNotFound";
    return std::nullopt;
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = "ProgramWritableByOthers";
    return std::nullopt;
  }
  struct stat callerProgram {};
  struct stat suite {};
  const bool isCaller =
      StatOf("/proc/" + std::to_string(caller.pid) + "/exe", callerProgram) &&
      SameFile(status, callerProgram);
  const bool isSuiteInstaller =
      StatOf(suiteInstaller, suite) && SameFile(status, suite) && status.st_uid == 0;
  if (!isCaller && !isSuiteInstaller) {
    error = "ProgramNotAllowed";
    return std::nullopt;
  }
  return program;
}

std::string FolderOfBundle(const std::string& programPath) {
  const std::string bundle = platform::BundlePathOfExecutable(programPath);
  return ParentOf(bundle.empty() ? programPath : bundle);
}

bool CopyDependencies(const CreateProcessRequest& request, const std::string& folder,
                      std::string& error) {
  if (request.files.empty() && request.folders.empty()) return true;
  platform::OwnedFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const auto* entries : {&request.files, &request.folders}) {
    for (const CopyEntry& entry : *entries) {
      if (!folderFd.valid() || !CopyEntryBelow(entry, folder, folderFd.get())) {
        error = "DependencyCopyFailed";
        return false;
      }
    }
  }
  return true;
}

pid_t StartAsRoot(const platform::OwnedFd& program, const CreateProcessRequest& request,
                  const Caller& caller) {
  platform::ChildLaunch launch;
  // The very file that was checked, whatever has happened to the path since.
  launch.path = "/proc/self/fd/" + std::to_string(program.get());
  launch.argv0 = request.processPath;
  launch.arguments = request.arguments;
  // A daemon's streams are nobody's terminal; the installer writes its own log.
  launch.quiet = true;
  launch.environment = std::vector<std::string>{
      "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
      std::string(platform::kInvokerPidVariable) + "=" + std::to_string(caller.pid),
      std::string(platform::kInvokerUidVariable) + "=" + std::to_string(caller.uid)};
  return platform::StartChild(launch);
}

}  // namespace root_helper
