/*
 * Tests the check that marks folders as special, the refusal to delete such folders, and the climb
 * from a path to its mount point. The fixture sets up a host with its own root and home and
 * records log output, so paths below that root can be tested beside the machine's real system
 * paths. The delete test relies on the same check and then looks for files it planted earlier. The
 * mount point test needs no fixture but reads the real /proc, so it needs a system that has it
 * mounted.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/files/file_utils.h"
#include "foundation/logging/logger.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/recording_log_target.h"
#include "tests/support/test_host.h"

namespace {

class SpecialPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_test::MakeFolder(root_ + "/Applications");
    file_test::MakeFolder(root_ + "/Library/Application Support");
    // The registry is given the address of a member, so TearDown has to take it out before the
    // fixture is destroyed.
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_));
  }
  void TearDown() override { tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_); }

  // Members are initialised in the order they are declared, so host_ must stay above temp_, root_
  // and home_, which read from it.
  const file_test::ScopedTestHost host_;
  const file_test::TempFolder& temp_ = host_.folder();
  const std::string root_ = host_.root();
  const std::string home_ = host_.home();
  testing_support::RecordingLogTarget target_{"FilesTest"};
  tarvo::Logger logger_{"FilesTest"};
};

TEST_F(SpecialPathTest, GuardTable) {
  const std::string toRoot = temp_ / "to-root";
  ASSERT_EQ(0, symlink("/", toRoot.c_str()));
  // Several entries spell one folder differently: "/a/../usr" must count as /usr, and home_ +
  // "/Library/.." as the home itself.
  const std::vector<std::string> special = {
      "/", "/usr", "//usr", "/usr/", "/a/../usr", "/./etc//", "/Applications", "/Applications/",
      "/Library/Application Support", "/usr/local", "/System", "/private", "/home", "/root",
      "/opt", "/tmp", "/var/lib", "/boot", "/lib64", "/proc", "/sys", "/dev", "/run",
      root_, root_ + "/", root_ + "/Applications", root_ + "//Applications/",
      root_ + "/Library/Application Support/", root_ + "/Library/../Library", root_ + "/Users",
      home_, home_ + "/", home_ + "/Library/..",
      toRoot + "/usr",  // a folder reached through a link is the folder itself
  };
  for (const std::string& path : special) EXPECT_TRUE(FileUtils::IsSpecialPath(path)) << path;
  // A folder inside a special one is not special by that alone: /usr/local is in the list above,
  // /usr/local/zelvo in this one.
  const std::vector<std::string> ordinary = {
      root_ + "/Applications/Orvane.app", home_ + "/Library", "/usr/local/zelvo",
      temp_.path(), toRoot,  // deleting the link removes the link, not the root
      "", "relative/folder",
  };
  for (const std::string& path : ordinary) EXPECT_FALSE(FileUtils::IsSpecialPath(path)) << path;
}

TEST_F(SpecialPathTest, LogsWhyAPathIsSpecial) {
  EXPECT_TRUE(FileUtils::IsSpecialPath("/", &logger_));
  EXPECT_TRUE(FileUtils::IsSpecialPath("/etc", &logger_));
  EXPECT_TRUE(FileUtils::IsSpecialPath(home_, &logger_));
  EXPECT_TRUE(target_.Contains("Path / is a special path: Volume Root"));
  EXPECT_TRUE(target_.Contains("Path /etc is a special path: System path"));
  EXPECT_TRUE(target_.Contains("Path " + home_ + " is a special path: User home folder"));
  EXPECT_EQ(40, target_.Records().front().level);
}

TEST_F(SpecialPathTest, DeleteRefusesSpecialPathsAndRemovesNothing) {
  file_test::WriteFile(home_ + "/keep", "x");
  file_test::WriteFile(root_ + "/Applications/keep", "x");
  // The explicit std::string lets the braced list deduce a single element type. "/" is the
  // machine's own root, so the refusal must come before anything is removed.
  for (const std::string& path : {home_, home_ + "/", root_ + "/Applications/", std::string("/")}) {
    EXPECT_FALSE(DeleteDirectory(path, true, &logger_, true, true)) << path;
    EXPECT_TRUE(target_.Contains("Directory to delete: " + path + " is a special path, skipping."));
  }
  EXPECT_TRUE(FileUtils::PathExists(home_ + "/keep"));
  EXPECT_TRUE(FileUtils::PathExists(root_ + "/Applications/keep"));
}

TEST(MountPointTest, ClimbsToTheVolume) {
  std::string mountPoint;
  // No such folder needs to exist: the climb goes on to "/" and still succeeds.
  EXPECT_TRUE(FileUtils::GetMountPoint("/no/such/folder/anywhere", mountPoint));
  EXPECT_EQ("/", mountPoint);
  EXPECT_TRUE(FileUtils::GetMountPoint("/proc/self/status", mountPoint));
  EXPECT_EQ("/proc", mountPoint);
  EXPECT_FALSE(FileUtils::GetMountPoint("relative", mountPoint));
  EXPECT_FALSE(FileUtils::GetMountPoint("", mountPoint));

  EXPECT_TRUE(FileUtils::IsVolumeRoot("/"));
  EXPECT_TRUE(FileUtils::IsVolumeRoot("/proc/"));
  EXPECT_TRUE(FileUtils::IsVolumeRoot("//proc"));
  EXPECT_FALSE(FileUtils::IsVolumeRoot("/proc/self"));
}

}  // namespace
