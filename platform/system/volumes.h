#ifndef PLATFORM_SYSTEM_VOLUMES_H_
#define PLATFORM_SYSTEM_VOLUMES_H_

#include <string>
#include <vector>

#include "platform/system/host_facts.h"

namespace platform {

struct Volume {
  std::string name;
  std::string mountPoint;
};

// The mounted volumes, in the order of /proc/self/mounts: one per mount point of a file system
// on a block device (a source under /dev/, loop devices excepted, as they hold images rather
// than disks). A volume is named by the last component of its mount point; "/" is named by
// ReadSystemVolumeName. False when the mount table cannot be read.
bool ListVolumes(const HostFacts& host, std::vector<Volume>& volumes);

// The mount point of the mounted file system that holds `resolvedPath` (absolute, links already
// resolved): the longest mount point in the mount table that contains it. False when the table
// cannot be read or no mount point contains the path.
bool MountPointHolding(const HostFacts& host, const std::string& resolvedPath,
                       std::string& mountPoint);

// The label of the file system mounted at "/" (its device listed under /dev/disk/by-label), or
// "root" when it has none that can be found.
std::string ReadSystemVolumeName(const HostFacts& host);

}  // namespace platform

#endif  // PLATFORM_SYSTEM_VOLUMES_H_
