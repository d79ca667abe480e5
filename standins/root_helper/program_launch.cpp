/*
 * Decides whether a requested program may be started with the helper's rights, copies the files it
 * depends on, and starts it. OpenAllowedProgram returns an open descriptor that StartAsRoot later
 * executes, so the checks and the start concern one file even if its path changes in between.
 * StartAsRoot itself checks nothing and relies on that earlier step. CopyDependencies works below
 * a single folder, normally the one FolderOfBundle finds, and walks down from an open descriptor
 * one component at a time so that no link can lead it elsewhere.
 */
#include "standins/root_helper/program_launch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/elevation/child_process.h"
#include "platform/elevation/elevation_invoker.h"
#include "platform/files/file_io.h"
#include "platform/files/root_control.h"
#include "platform/settings/running_bundle.h"

namespace root_helper {
namespace {

// Inode numbers are unique only within one file system, so the device must match as well. Two
// different paths to one file count as the same.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An empty path counts as a failure, so an unset installer path can match nothing.
bool StatOf(const std::string& path, struct stat& status) {
  return !path.empty() && stat(path.c_str(), &status) == 0;
}

// "/media/x" gives "/media", "/x" gives "/", and a name without a slash gives an empty string.
std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A path made of plain names: no empty, "." or ".." component.
bool HasPlainComponents(const std::string& path) {
  // One leading slash is skipped, and the loop runs while start <= size so that a trailing slash
  // still yields an empty last name. "a/b" passes, while "a/", "a//b", "/" and the empty string
  // are refused.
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
  // Works on a duplicate, so `base` stays open and remains the caller's. The caller owns the
  // returned descriptor, which for an empty `relative` is just the duplicate.
  int current = dup(base);
  size_t start = 0;
  while (current >= 0 && start < relative.size()) {
    const size_t end = std::min(relative.find('/', start), relative.size());
    const std::string name = relative.substr(start, end - start);
    // EEXIST is no error here: the openat below decides whether the existing entry is a real
    // folder, and fails on a file or a link.
    if (create && mkdirat(current, name.c_str(), 0755) != 0 && errno != EEXIST) {
      close(current);
      return -1;
    }
    const int next = openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The parent is closed whether or not the next step opened; a failed openat leaves -1 in
    // `current`, which ends the loop and is returned.
    close(current);
    current = next;
    start = end + 1;
  }
  return current;
}

// Writes the data under a temporary name and renames it at the end, so `name` never shows a
// half-written file and an existing one is replaced in one step.
bool CopyFileInto(int sourceFd, const struct stat& status, int folder, const std::string& name) {
  const std::string temporary = "." + name + ".copying";
  // A leftover of an interrupted copy would make the O_EXCL open below fail.
  unlinkat(folder, temporary.c_str(), 0);
  ScopedFd target(openat(folder, temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!target.IsValid()) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(sourceFd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) break;
    if (!platform::WriteAll(target.Get(), std::string_view(buffer, static_cast<size_t>(count)))) {
      return false;
    }
  }
  // The file stays 0600 until its content is complete. The mask then drops set-id bits and write
  // access for group and others: 0664 becomes 0644, 0775 becomes 0755, and 0600 stays.
  if (fchmod(target.Get(), status.st_mode & 0755) != 0) return false;
  return renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
}

// Copies the open file or folder `sourceFd` as `name` into `folder`; a link inside refuses.
bool CopyInto(int sourceFd, int folder, const std::string& name) {
  struct stat status {};
  if (fstat(sourceFd, &status) != 0) return false;
  if (S_ISREG(status.st_mode)) return CopyFileInto(sourceFd, status, folder, name);
  // Only regular files and folders are copied; a device, socket or pipe makes the whole copy fail.
  if (!S_ISDIR(status.st_mode)) return false;
  // A folder that already exists is merged into, not replaced, and new ones get 0755 less the
  // umask, whatever the source's mode.
  ScopedFd target(OpenFolderBelow(folder, name, true));
  ScopedFd listing(dup(sourceFd));
  DIR* entries = listing.IsValid() ? fdopendir(listing.Get()) : nullptr;
  if (!target.IsValid() || entries == nullptr) return false;
  listing.Release();  // the DIR owns the descriptor now
  bool copied = true;
  while (const dirent* entry = readdir(entries)) {
    const std::string child = entry->d_name;
    if (child == "." || child == "..") continue;
    // Children open relative to the listed folder's descriptor, so renaming a parent meanwhile
    // cannot redirect the copy. The first child that fails ends the loop, and what was copied
    // before it stays.
    ScopedFd childFd(openat(dirfd(entries), child.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!childFd.IsValid() || !CopyInto(childFd.Get(), target.Get(), child)) {
      copied = false;
      break;
    }
  }
  closedir(entries);
  return copied;
}

bool CopyEntryBelow(const CopyEntry& entry, const std::string& folder, int folderFd) {
  const auto& [source, destination] = entry;
  // The character after the prefix must be a slash, or a sibling would pass: with folder
  // "/mnt/media", "/mnt/media2/x" shares the prefix but is refused. The length test ensures that
  // index exists.
  if (source.size() <= folder.size() + 1 || source.compare(0, folder.size(), folder) != 0 ||
      (folder != "/" && source[folder.size()] != '/') || !HasPlainComponents(source)) {
    return false;
  }
  // An empty destination is allowed and means the folder itself.
  if (!destination.empty() && (destination[0] == '/' || !HasPlainComponents(destination))) {
    return false;
  }
  // The source is opened step by step below the folder, so a link on its way refuses it.
  const std::string relative = source.substr(folder == "/" ? 1 : folder.size() + 1);
  // With folder "/media", the source "/media/extra/lib2" gives the relative path "extra/lib2", so
  // "extra" is opened first and "lib2" inside it.
  const size_t slash = relative.rfind('/');
  ScopedFd sourceFolder(slash == std::string::npos
                            ? dup(folderFd)
                            : OpenFolderBelow(folderFd, relative.substr(0, slash), false));
  const std::string name = relative.substr(slash == std::string::npos ? 0 : slash + 1);
  if (!sourceFolder.IsValid()) return false;
  ScopedFd sourceFd(openat(sourceFolder.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  ScopedFd target(destination.empty() ? dup(folderFd)
                                      : OpenFolderBelow(folderFd, destination, true));
  if (!sourceFd.IsValid() || !target.IsValid()) return false;
  struct stat from {};
  struct stat to {};
  // Copying a file onto itself is already done.
  if (fstat(sourceFd.Get(), &from) == 0 &&
      fstatat(target.Get(), name.c_str(), &to, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(from, to)) {
    return true;
  }
  return CopyInto(sourceFd.Get(), target.Get(), name);
}

}  // namespace

std::optional<ScopedFd> OpenAllowedProgram(const std::string& path, const Caller& caller,
                                           const std::string& suiteInstaller, std::string& error) {
  // O_NOFOLLOW refuses a link only as the last component. All later checks use this descriptor,
  // not the path.
  ScopedFd program(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!program.IsValid() || fstat(program.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      (status.st_mode & S_IXUSR) == 0) {
    error = "ProgramNotFound";
    return std::nullopt;
  }
  // Comes before the identity checks, so it holds for the caller's own executable too: mode 0777
  // is refused, 0755 passes.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = "ProgramWritableByOthers";
    return std::nullopt;
  }
  struct stat callerProgram {};
  struct stat suite {};
  // The kernel's exe link leads to the file the caller is running, so the comparison does not
  // depend on any path the caller states.
  const bool isCaller = StatOf("/proc/" + std::to_string(caller.pid) + "/exe", callerProgram) &&
                        SameFile(status, callerProgram);
  // The installed suite's installer runs for any authorised caller: only root may have put it
  // there, and only root may change it or any folder above it.
  std::string refusal;
  // The root-only check runs only after the file has matched, and it gets the open descriptor's
  // path. Its `refusal` text is dropped; the caller sees just ProgramNotAllowed.
  const bool isSuiteInstaller =
      StatOf(suiteInstaller, suite) && SameFile(status, suite) &&
      platform::IsControlledByRootOnly("/proc/self/fd/" + std::to_string(program.Get()), refusal);
  if (!isCaller && !isSuiteInstaller) {
    error = "ProgramNotAllowed";
    return std::nullopt;
  }
  return program;
}

// ".../media/Installer.app/Contents/MacOS/Install" gives ".../media", the folder beside the bundle
// rather than one inside it.
std::string FolderOfBundle(const std::string& programPath) {
  const std::string bundle = platform::BundlePathOfExecutable(programPath);
  return ParentOf(bundle.empty() ? programPath : bundle);
}

bool CopyDependencies(const CreateProcessRequest& request, const std::string& folder,
                      std::string& error) {
  // A request without dependencies succeeds even when the folder cannot be opened.
  if (request.files.empty() && request.folders.empty()) return true;
  ScopedFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Both lists take the same path, since CopyInto goes by the entry's real type and not by the
  // list it came in. The first failure stops the work, and entries already copied are not undone.
  for (const auto* entries : {&request.files, &request.folders}) {
    for (const CopyEntry& entry : *entries) {
      if (!folderFd.IsValid() || !CopyEntryBelow(entry, folder, folderFd.Get())) {
        error = "DependencyCopyFailed";
        return false;
      }
    }
  }
  return true;
}

pid_t StartAsRoot(const ScopedFd& program, const CreateProcessRequest& request,
                  const Caller& caller) {
  platform::ChildLaunch launch;
  // The very file that was checked, whatever has happened to the path since.
  launch.path = "/proc/self/fd/" + std::to_string(program.Get());
  // The child sees the requested path as its argv[0], not the descriptor path it is executed
  // through.
  launch.argv0 = request.processPath;
  launch.arguments = request.arguments;
  // A daemon's streams are nobody's terminal; the installer writes its own log.
  launch.quiet = true;
  // Nothing from the request enters the environment. The two invoker variables carry the caller's
  // pid and uid, with which the child can check who asked for it.
  launch.environment = std::vector<std::string>{
      "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
      std::string(platform::kInvokerPidVariable) + "=" + std::to_string(caller.pid),
      std::string(platform::kInvokerUidVariable) + "=" + std::to_string(caller.uid)};
  return platform::StartChild(launch);
}

}  // namespace root_helper
