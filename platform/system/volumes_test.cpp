/*
 * Runs the volume functions against a FakeHostFacts that holds a mount table and label links as
 * text, so no real disk is involved. One shared table serves the listing and the path lookup. The
 * remaining tests cover an absent table and the steps by which the root's label is found.
 */
#include "platform/system/volumes.h"

#include <gtest/gtest.h>

#include "platform/system/host_facts_fake.h"

namespace platform {
namespace {

// Holds something for each filter: sources outside /dev/, a loop device, an escaped blank and a
// repeated line.
constexpr const char* kMounts =
    "sysfs /sys sysfs rw,nosuid 0 0\n"
    "/dev/nvme0n1p2 / ext4 rw,relatime 0 0\n"
    "/dev/nvme0n1p1 /boot/efi vfat rw 0 0\n"
    "tmpfs /run tmpfs rw 0 0\n"
    "/dev/loop3 /snap/core/17200 squashfs ro 0 0\n"
    "/dev/sdb1 /media/ana/USB\\040Stick exfat rw 0 0\n"
    "/dev/sdb1 /media/ana/USB\\040Stick exfat rw 0 0\n";

// Turns volumes into pairs, which gtest can compare and print without operators on Volume.
std::vector<std::pair<std::string, std::string>> NamesAndMountPoints(
    const std::vector<Volume>& volumes) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const Volume& volume : volumes) pairs.emplace_back(volume.name, volume.mountPoint);
  return pairs;
}

// Seven lines give three volumes: sysfs, tmpfs and the loop device are left out, and the second
// USB line repeats a mount point. The EFI label does not rename "/boot/efi", since labels are used
// for "/" alone.
TEST(VolumesTest, ListsBlockDeviceMountsOnceEachNamedByLastComponent) {
  FakeHostFacts host;
  host.SetFile("/proc/self/mounts", kMounts);
  host.SetLink("/dev/disk/by-label/EFI", "/dev/nvme0n1p1");
  host.SetLink("/dev/disk/by-label/Debian\\x20Root", "/dev/nvme0n1p2");

  std::vector<Volume> volumes;
  ASSERT_TRUE(ListVolumes(host, volumes));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(NamesAndMountPoints(volumes), (Pairs{{"Debian Root", "/"},
                                                 {"efi", "/boot/efi"},
                                                 {"USB Stick", "/media/ana/USB Stick"}}));
}

TEST(VolumesTest, MountPointHoldingIsTheLongestThatContainsThePath) {
  FakeHostFacts host;
  host.SetFile("/proc/self/mounts", kMounts);
  // "/run" is a tmpfs and yet expected here: the block-device filter applies to listing volumes,
  // not to finding the mount that holds a path.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/ana/file", "/"},
      {"/boot/efi", "/boot/efi"},
      {"/boot/efi/EFI/debian", "/boot/efi"},
      {"/boot/efivars", "/"},  // only whole components count
      {"/media/ana/USB Stick/photo", "/media/ana/USB Stick"},
      {"/run/user/1000", "/run"},
  };
  for (const auto& [path, expected] : cases) {
    std::string mountPoint;
    ASSERT_TRUE(MountPointHolding(host, path, mountPoint)) << path;
    EXPECT_EQ(expected, mountPoint) << path;
  }
}

// The fake is given no mount table. Two functions report failure, while the system volume's name
// falls back to "root".
TEST(VolumesTest, UnreadableMountTableGivesFalse) {
  FakeHostFacts host;
  std::vector<Volume> volumes;
  EXPECT_FALSE(ListVolumes(host, volumes));
  std::string mountPoint;
  EXPECT_FALSE(MountPointHolding(host, "/home", mountPoint));
  EXPECT_EQ(ReadSystemVolumeName(host), "root");
}

// Adds one link at a time. With no label, and then with a label on another device, the name stays
// "root"; it changes only when a label resolves to /dev/dm-0, the same device as the root's
// source.
TEST(VolumesTest, SystemVolumeNameFollowsLinksOfTheRootDevice) {
  FakeHostFacts host;
  host.SetFile("/proc/self/mounts", "/dev/mapper/vg-root / ext4 rw 0 0\n");
  EXPECT_EQ(ReadSystemVolumeName(host), "root");

  host.SetLink("/dev/mapper/vg-root", "/dev/dm-0");
  host.SetLink("/dev/disk/by-label/boot", "/dev/sda1");
  EXPECT_EQ(ReadSystemVolumeName(host), "root");

  host.SetLink("/dev/disk/by-label/system", "/dev/dm-0");
  EXPECT_EQ(ReadSystemVolumeName(host), "system");
}

}  // namespace
}  // namespace platform
