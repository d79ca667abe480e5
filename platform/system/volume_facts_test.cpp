/*
 * Checks the mountinfo parser on fixed text and the provider on the real host. The parser test
 * needs no particular machine. The host test builds a temporary folder and expects it to lie on a
 * writable volume and to lack the immutable attribute.
 */
#include "platform/system/volume_facts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/support/file_test_folder.h"

namespace {

// The lines carry one, two and no optional fields before the dash, so the type and source must be
// found relative to it. The last two lines are dropped, one for having too few fields and one for
// ending at the dash, which leaves three mounts.
TEST(VolumeFactsTest, MountInfoLinesWithOptionalFieldsAndEscapes) {
  const auto mounts = platform::ParseMountInfo(
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 0:45 / /mnt/my\\040share rw master:2 shared:3 - cifs //server/my\\040share rw\n"
      "41 22 0:46 / /mnt/nfs rw - nfs4 server:/export rw\n"
      "broken line\n"
      "42 22 0:47 / /mnt/cut rw -\n");
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].device, "8:1");
  EXPECT_EQ(mounts[0].mountPoint, "/");
  EXPECT_EQ(mounts[0].type, "ext4");
  EXPECT_EQ(mounts[0].source, "/dev/sda1");
  EXPECT_EQ(mounts[1].mountPoint, "/mnt/my share");
  EXPECT_EQ(mounts[1].type, "cifs");
  EXPECT_EQ(mounts[1].source, "//server/my share");
  EXPECT_EQ(mounts[2].source, "server:/export");
}

TEST(VolumeFactsTest, TheRunningHost) {
  const platform::VolumeFactsProvider& facts = platform::SystemVolumeFacts();
  file_test::TempFolder temp;
  const std::string bundle = temp / "Tool.app";
  file_test::MakeFolder(bundle);
  // A plain file with a bundle's extension, to show that the name alone does not make a package.
  file_test::WriteFile(temp / "file.app", "x");
  EXPECT_EQ(facts.KindOf(temp.path()), platform::PathKind::kFolder);
  EXPECT_EQ(facts.KindOf(temp / "file.app"), platform::PathKind::kOther);
  EXPECT_EQ(facts.KindOf(temp / "gone"), platform::PathKind::kMissing);
  EXPECT_TRUE(facts.IsFilePackage(bundle));
  EXPECT_FALSE(facts.IsFilePackage(temp / "file.app"));
  EXPECT_FALSE(facts.IsFilePackage(temp.path()));

  platform::MountStatus status;
  ASSERT_EQ(facts.FileSystemStatus("/", status), 0);
  EXPECT_EQ(status.mountPoint, "/");
  ASSERT_EQ(facts.FileSystemStatus(temp.path(), status), 0);
  EXPECT_FALSE(status.type.empty());
  EXPECT_EQ(facts.FileSystemStatus(temp / "gone", status), ENOENT);
  // Comparing the optional with false also fails on nullopt, so the fact must really have been
  // read.
  EXPECT_EQ(facts.IsReadOnly(temp.path()), false);
  EXPECT_EQ(facts.IsImmutable(temp.path()), false);
  EXPECT_FALSE(facts.IsCaseSensitive(temp.path()).has_value());
}

}  // namespace
