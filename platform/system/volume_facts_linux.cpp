/*
 * Answers questions about a folder and its volume from the running Linux host. FileSystemStatus
 * resolves the path, has ParseMountInfo split the mount table, and picks the deepest mount
 * containing the path; the resulting MountStatus carries the device number that IsRemovable looks
 * up in sysfs. The other answers come straight from stat, statvfs or an ioctl on the path itself.
 * LinuxVolumeFacts has no fields, so one shared instance serves all callers.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/files/scoped_fd.h"
#include "platform/system/host_facts.h"
#include "platform/system/host_text.h"
#include "platform/system/volume_facts.h"

namespace platform {
namespace {

constexpr const char* kMountInfoPath = "/proc/self/mountinfo";
// Folder extensions the desktop treats as bundles.
constexpr std::string_view kPackageExtensions[] = {".app", ".bundle", ".framework", ".plugin"};

// Compares whole components: "/mnt/a" holds "/mnt/a" and "/mnt/a/b" but not "/mnt/ab", where the
// character after the prefix is no slash. "/" needs its own case, since the character after it is
// already the start of a name.
bool IsWithin(const std::string& path, const std::string& folder) {
  if (folder == "/") return path.starts_with('/');
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// "1" or "0" with an optional line end.
std::optional<bool> ReadFlag(const HostFacts& host, const std::string& path) {
  std::string text;
  if (!host.ReadTextFile(path, text)) return std::nullopt;
  const std::string_view value = host_text::Trim(text);
  if (value == "1") return true;
  if (value == "0") return false;
  return std::nullopt;
}

class LinuxVolumeFacts : public VolumeFactsProvider {
 public:
  PathKind KindOf(const std::string& path) const override {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
      // ENOTDIR means that a parent in the path is not a folder, so nothing can exist there. Other
      // errors, such as a refused search permission, leave the question open.
      return errno == ENOENT || errno == ENOTDIR ? PathKind::kMissing : PathKind::kUnreadable;
    }
    return S_ISDIR(info.st_mode) ? PathKind::kFolder : PathKind::kOther;
  }

  bool IsFilePackage(const std::string& path) const override {
    std::string_view name = path;
    while (name.size() > 1 && name.ends_with('/')) name.remove_suffix(1);
    for (std::string_view extension : kPackageExtensions) {
      // An extension needs a name before it: "Tool.app" qualifies, but a folder called just ".app"
      // does not. The length test comes first, so the index below cannot run under zero.
      if (name.size() > extension.size() && name.ends_with(extension) &&
          name[name.size() - extension.size() - 1] != '/') {
        // Only a folder can be a bundle, so a plain file with the extension is turned down. stat
        // follows links, so a link to a folder counts.
        return KindOf(path) == PathKind::kFolder;
      }
    }
    return false;
  }

  int FileSystemStatus(const std::string& path, MountStatus& status) const override {
    if (path.size() >= PATH_MAX) return ENAMETOOLONG;
    // Links must be resolved first, because a link may lead to another mount than the one its own
    // name lies under. With a null buffer realpath allocates the result, hence the release through
    // free.
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    if (!resolved) return errno;
    std::string table;
    if (!SystemHostFacts().ReadTextFile(kMountInfoPath, table)) return EIO;
    const std::string target = resolved.get();
    const MountStatus* best = nullptr;
    const std::vector<MountStatus> mounts = ParseMountInfo(table);
    for (const MountStatus& mount : mounts) {
      // A later mount on the same point hides the earlier one.
      if (IsWithin(target, mount.mountPoint) &&
          (best == nullptr || mount.mountPoint.size() >= best->mountPoint.size())) {
        best = &mount;
      }
    }
    if (best == nullptr) return ENOENT;
    // Copied because best points into the local mounts vector. The caller's status stays unchanged
    // on every error return above.
    status = *best;
    return 0;
  }

  std::optional<bool> IsRemovable(const MountStatus& status) const override {
    const HostFacts& host = SystemHostFacts();
    const std::string device = "/sys/dev/block/" + status.device;
    // Only a missing or unreadable flag leads on to the parent folder; a "0" is an answer and is
    // returned. The sysfs entry is a link into the device tree, so ".." after it reaches the
    // disk's folder when the entry is a partition.
    if (auto removable = ReadFlag(host, device + "/removable")) return removable;
    // A partition: the flag is its disk's.
    return ReadFlag(host, device + "/../removable");
  }

  std::optional<bool> IsReadOnly(const std::string& path) const override {
    struct statvfs info {};
    if (statvfs(path.c_str(), &info) != 0) return std::nullopt;
    return (info.f_flag & ST_RDONLY) != 0;
  }

  std::optional<bool> IsImmutable(const std::string& path) const override {
    // O_DIRECTORY makes the open fail for anything but a folder, which then gives nullopt.
    ScopedFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.IsValid()) return std::nullopt;
    int flags = 0;
    // File systems without attribute flags have no immutable folders.
    if (ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0) {
      return errno == ENOTTY || errno == EOPNOTSUPP ? std::optional<bool>(false) : std::nullopt;
    }
    return (flags & FS_IMMUTABLE_FL) != 0;
  }

  std::optional<bool> IsCaseSensitive(const std::string&) const override { return std::nullopt; }
};

}  // namespace

std::vector<MountStatus> ParseMountInfo(std::string_view text) {
  std::vector<MountStatus> mounts;
  for (std::string_view line : host_text::Lines(text)) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::vector<std::string_view> fields;
    // Fields are split before they are unescaped, so an escaped blank in a mount point cannot
    // break a field in two. Running up to and including line.size() is harmless: the last pass
    // finds an empty field and adds nothing.
    for (size_t at = 0; at <= line.size();) {
      const size_t blank = std::min(line.find(' ', at), line.size());
      if (blank > at) fields.push_back(line.substr(at, blank - at));
      at = blank + 1;
    }
    // The first six fields are fixed and any number of optional ones follow, so the search for "-"
    // starts at index 6. With "master:2 shared:3 -" the dash is at 8, the type at 9 and the source
    // at 10.
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    // A line must reach the source, two fields past the dash. One that ends at the dash, or has
    // none, is skipped.
    if (fields.size() < 6 || dash + 2 >= fields.size()) continue;
    mounts.push_back(MountStatus{std::string(fields[2]), host_text::Unescape(fields[4]),
                                 host_text::Unescape(fields[dash + 1]),
                                 host_text::Unescape(fields[dash + 2])});
  }
  return mounts;
}

const VolumeFactsProvider& SystemVolumeFacts() {
  // Built on the first call; C++ makes that initialisation happen once even when threads race to
  // it.
  static const LinuxVolumeFacts facts;
  return facts;
}

}  // namespace platform
