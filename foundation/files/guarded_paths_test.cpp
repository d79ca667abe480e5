#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/files/file_test_folder.h"
#include "foundation/files/file_utils.h"
#include "foundation/logging/logger.h"
#include "platform/session/console_user.h"
#include "platform/settings/platform_settings.h"
#include "tests/support/recording_log_target.h"

namespace {

class SpecialPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_ / "root";
    home_ = temp_ / "home";
    file_test::MakeFolder(root_ + "/Applications");
    file_test::MakeFolder(root_ + "/Library/Application Support");
    file_test::MakeFolder(home_);
    platform::PlatformSettings settings;
    settings.systemRoot = root_;
    platform::SetPlatformSettingsForTesting(settings);
    platform::SetConsoleUserForTesting(platform::ConsoleUser{getuid(), getgid(), "tester", home_});
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_));
  }
  void TearDown() override {
    tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_);
    platform::ResetConsoleUserForTesting();
    platform::ResetPlatformSettingsForTesting();
  }

  file_test::TempFolder temp_;
  std::string root_;
  std::string home_;
  testing_support::RecordingLogTarget target_{"FilesTest"};
  tarvo::Logger logger_{"FilesTest"};
};

TEST_F(SpecialPathTest, GuardTable) {
  const std::string toRoot = temp_ / "to-root";
  ASSERT_EQ(0, symlink("/", toRoot.c_str()));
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
  for (const std::string& path : {home_, home_ + "/", root_ + "/Applications/", std::string("/")}) {
    EXPECT_FALSE(DeleteDirectory(path, true, &logger_, true, true)) << path;
    EXPECT_TRUE(target_.Contains("Directory to delete: " + path + " is a special path, skipping."));
  }
  EXPECT_TRUE(FileUtils::PathExists(home_ + "/keep"));
  EXPECT_TRUE(FileUtils::PathExists(root_ + "/Applications/keep"));
}

TEST(MountPointTest, ClimbsToTheVolume) {
  std::string mountPoint;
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
