#ifndef PLATFORM_SYSTEM_VOLUME_FACTS_H_
#define PLATFORM_SYSTEM_VOLUME_FACTS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One mount of /proc/self/mountinfo.
struct MountStatus {
  std::string device;  // "major:minor"
  std::string mountPoint;
  std::string type;    // "ext4", "cifs", "fuse.sshfs", ...
  std::string source;  // "/dev/sda1", "//server/share", "server:/export", "tmpfs", ...
};

// The mounts of a mountinfo text, in its order; lines that do not parse are left out.
std::vector<MountStatus> ParseMountInfo(std::string_view text);

// What is on a path.
enum class PathKind { kMissing, kFolder, kOther, kUnreadable };

// What the install-location chooser asks about a folder and the volume that holds it. Every
// answer is read afresh; nullopt where the fact cannot be had.
// Thread safety: any thread; the provider holds no state.
class VolumeFactsProvider {
 public:
  virtual ~VolumeFactsProvider() = default;

  virtual PathKind KindOf(const std::string& path) const = 0;
  // A folder the desktop shows as one document (a bundle such as "Name.app").
  virtual bool IsFilePackage(const std::string& path) const = 0;
  // The mount holding `path` (links resolved): 0, or the errno why it cannot be had (ENOENT
  // when the path does not exist, ENAMETOOLONG when its name is too long).
  virtual int FileSystemStatus(const std::string& path, MountStatus& status) const = 0;
  // Whether the disk of `status` is removable.
  virtual std::optional<bool> IsRemovable(const MountStatus& status) const = 0;
  // Whether the volume holding `path` is mounted read-only.
  virtual std::optional<bool> IsReadOnly(const std::string& path) const = 0;
  // Whether the folder carries the immutable attribute.
  virtual std::optional<bool> IsImmutable(const std::string& path) const = 0;
  // Whether the volume holding `path` tells names apart by case.
  virtual std::optional<bool> IsCaseSensitive(const std::string& path) const = 0;
};

// The running host: /proc/self/mountinfo, /sys/dev/block/<device>/removable (the disk's, for a
// partition), statvfs and the file-attribute flags. Whether a volume is case-sensitive cannot be
// read on Linux.
const VolumeFactsProvider& SystemVolumeFacts();

}  // namespace platform

#endif  // PLATFORM_SYSTEM_VOLUME_FACTS_H_
