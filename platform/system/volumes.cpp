/*
 * Builds the list of disk volumes, and finds the mount that holds a path, from the text of
 * /proc/self/mounts. ReadMounts parses the table for all three public functions; ListVolumes then
 * filters and names the entries, calling ReadSystemVolumeName for "/", which reads the table
 * again. All access goes through the HostFacts passed in. The two bool functions write to the
 * caller's output only on success.
 */
#include "platform/system/volumes.h"

#include <algorithm>
#include <string_view>

#include "platform/system/host_text.h"

namespace platform {
namespace {

constexpr const char* kMountsPath = "/proc/self/mounts";
constexpr const char* kLabelFolder = "/dev/disk/by-label";
constexpr const char* kUnlabelledSystemVolume = "root";

struct Mount {
  std::string source;
  std::string mountPoint;
};

// Fields of a mount line are separated by single blanks; blanks inside a field are escaped.
bool ReadMounts(const HostFacts& host, std::vector<Mount>& mounts) {
  std::string table;
  if (!host.ReadTextFile(kMountsPath, table)) return false;
  for (std::string_view line : host_text::Lines(table)) {
    const size_t firstBlank = line.find(' ');
    if (firstBlank == std::string_view::npos) continue;
    const size_t secondBlank = line.find(' ', firstBlank + 1);
    // The mount point counts only when a second blank closes it, so a cut line is skipped rather
    // than giving a shortened path.
    if (secondBlank == std::string_view::npos) continue;
    mounts.push_back(Mount{host_text::Unescape(line.substr(0, firstBlank)),
                           host_text::Unescape(line.substr(firstBlank + 1,
                                                           secondBlank - firstBlank - 1))});
  }
  return true;
}

// Kernel file systems such as tmpfs or sysfs have a source outside /dev/ and drop out here.
bool IsBlockDeviceVolume(const Mount& mount) {
  return mount.source.starts_with("/dev/") && !mount.source.starts_with("/dev/loop");
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The slash test keeps "/boot/efivars" out of "/boot/efi". For "/" the result is true without
// looking at the path, so callers must pass an absolute one.
bool IsWithin(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

bool MountPointHolding(const HostFacts& host, const std::string& resolvedPath,
                       std::string& mountPoint) {
  std::vector<Mount> mounts;
  if (!ReadMounts(host, mounts)) return false;
  const std::string* best = nullptr;
  for (const Mount& mount : mounts) {
    // A later mount on the same point hides the earlier one, so ties go to the later.
    if (IsWithin(resolvedPath, mount.mountPoint) &&
        (best == nullptr || mount.mountPoint.size() >= best->size())) {
      best = &mount.mountPoint;
    }
  }
  if (best == nullptr) return false;
  mountPoint = *best;
  return true;
}

bool ListVolumes(const HostFacts& host, std::vector<Volume>& volumes) {
  std::vector<Mount> mounts;
  if (!ReadMounts(host, mounts)) return false;
  std::vector<Volume> found;
  for (const Mount& mount : mounts) {
    if (!IsBlockDeviceVolume(mount)) continue;
    // A mount point listed twice keeps its first place in the order. Only this call's finds are
    // compared, not entries the caller already had in volumes.
    const bool seen = std::any_of(found.begin(), found.end(), [&](const Volume& volume) {
      return volume.mountPoint == mount.mountPoint;
    });
    if (seen) continue;
    found.push_back(Volume{mount.mountPoint == "/" ? ReadSystemVolumeName(host)
                                                   : LastComponent(mount.mountPoint),
                           mount.mountPoint});
  }
  // Appends, so what the caller's vector held before stays in front.
  volumes.insert(volumes.end(), found.begin(), found.end());
  return true;
}

std::string ReadSystemVolumeName(const HostFacts& host) {
  std::vector<Mount> mounts;
  // The result can be ignored: after a failed read mounts is empty, no root is found, and the
  // fallback name is returned.
  ReadMounts(host, mounts);
  // The last mount at "/" is the one in use.
  auto root = std::find_if(mounts.rbegin(), mounts.rend(),
                           [](const Mount& mount) { return mount.mountPoint == "/"; });
  std::string rootDevice;
  std::vector<std::string> labels;
  // The root's source may itself be a link, such as a /dev/mapper name for /dev/dm-0. Both it and
  // the label links are resolved, so that the comparison below is between real device paths.
  if (root == mounts.rend() || !host.ResolvePath(root->source, rootDevice) ||
      !host.ListFolder(kLabelFolder, labels)) {
    return kUnlabelledSystemVolume;
  }
  for (const std::string& label : labels) {
    std::string device;
    if (host.ResolvePath(std::string(kLabelFolder) + "/" + label, device) &&
        device == rootDevice) {
      // Unescaped only now, because the link had to be looked up under its escaped name:
      // "Debian\x20Root" on disk is returned as "Debian Root".
      return host_text::Unescape(label);
    }
  }
  return kUnlabelledSystemVolume;
}

}  // namespace platform
