/*
 * Runs FileUtils::AttachDiskImage and DetachDiskImage on a small image built afresh for each test,
 * and checks the results, the folders on disk and the log. The fixture registers a recording log
 * target and hands its logger to the code, so a test can tell a plain failed attach from a failed
 * query of the attached images by the two messages below. The cases go from a normal attach and
 * detach through an image mounted elsewhere, a broken image and a broken tool to a mount recorded
 * for another user.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/files/file_utils.h"
#include "foundation/logging/logger.h"
#include "tests/support/disk_image_fixture.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/recording_log_target.h"

namespace {

using file_test::ReadFile;
using file_test::WriteFile;

constexpr char kNote[] = "NOTE Failed to mount the package dmg. checking if already mounted...";
constexpr char kInfoFailed[] = "Error Failed to find the already mounted location ....";

class DiskImageUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so no test runs without its log target or its
    // image.
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_));
    file_test::MakeFolder(temp_ / "source/Package.pkg");
    WriteFile(temp_ / "source/Package.pkg/payload", "package bytes");
    ASSERT_TRUE(tool_.CreateImage(temp_ / "source", image_));
  }
  void TearDown() override { tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_); }

  file_test::TempFolder temp_;
  // Must stay below temp_: members are built in order of declaration, and this one and image_ use
  // the folder.
  testing_support::DiskImageToolFixture tool_{temp_.path()};
  const std::string image_ = temp_ / "package.dmg";
  testing_support::RecordingLogTarget target_{"DiskImageTest"};
  tarvo::Logger logger_{"DiskImageTest"};
};

TEST_F(DiskImageUtilsTest, AttachesReadOnlyAndDetaches) {
  const std::string folder = temp_ / "mount";
  std::string mountPoint;
  bool attachedHere = false;
  ASSERT_TRUE(FileUtils::AttachDiskImage(image_, folder, mountPoint, attachedHere, &logger_));
  EXPECT_EQ(folder, mountPoint);
  EXPECT_TRUE(attachedHere);
  EXPECT_EQ("package bytes", ReadFile(folder + "/Package.pkg/payload"));
  // 0222 covers the write bits of owner, group and others: 0444 passes, while 0644 would leave
  // 0200.
  EXPECT_EQ(0, file_test::LinkStatus(folder + "/Package.pkg/payload").st_mode & 0222);
  EXPECT_TRUE(target_.Records().empty());

  EXPECT_TRUE(FileUtils::DetachDiskImage(folder + "/", &logger_));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// The platform tool refuses a second attach of one image; the caller then finds where it is.
TEST_F(DiskImageUtilsTest, ImageAttachedElsewhereGivesTheExistingMount) {
  std::string first;
  bool attachedHere = false;
  ASSERT_TRUE(FileUtils::AttachDiskImage(image_, temp_ / "first", first, attachedHere, &logger_));

  // Both outputs start with wrong values, so the checks below pass only if the call sets them.
  std::string second = "stale";
  attachedHere = true;
  EXPECT_TRUE(FileUtils::AttachDiskImage(image_, temp_ / "second", second, attachedHere, &logger_));
  EXPECT_EQ(temp_ / "first", second);
  // False because this call made no mount of its own; the returned path alone would not show that.
  EXPECT_FALSE(attachedHere);
  EXPECT_FALSE(std::filesystem::exists(temp_ / "second"));
  EXPECT_TRUE(target_.Contains(kNote));
  EXPECT_FALSE(target_.Contains(kInfoFailed));
}

TEST_F(DiskImageUtilsTest, ImageThatCannotBeAttached) {
  // 2048 bytes of 'x' are no disk image, so the attach fails. The query that follows works but
  // finds no mount, hence the note without the second message.
  WriteFile(temp_ / "broken.dmg", std::string(2048, 'x'));
  std::string mountPoint = "stale";
  bool attachedHere = false;
  EXPECT_FALSE(FileUtils::AttachDiskImage(temp_ / "broken.dmg", temp_ / "mount", mountPoint,
                                          attachedHere, &logger_));
  EXPECT_EQ("", mountPoint);
  EXPECT_TRUE(target_.Contains(kNote));
  EXPECT_FALSE(target_.Contains(kInfoFailed));

  // Without a working tool the query of attached images fails as well.
  platform::PlatformSettings settings = platform::GetPlatformSettings();
  // /bin/false fails whatever its arguments, so both the attach and the query fail and the second
  // message appears.
  settings.toolPaths["hdiutil"] = "/bin/false";
  platform::SetPlatformSettingsForTesting(settings);
  EXPECT_FALSE(
      FileUtils::AttachDiskImage(image_, temp_ / "mount", mountPoint, attachedHere, &logger_));
  EXPECT_TRUE(target_.Contains(kInfoFailed));
  EXPECT_FALSE(FileUtils::AttachDiskImage(image_, temp_ / "mount", mountPoint, attachedHere));
}

TEST_F(DiskImageUtilsTest, DetachOfUnknownMountPointLeavesItAlone) {
  file_test::MakeFolder(temp_ / "precious");
  WriteFile(temp_ / "precious/file", "keep");
  EXPECT_FALSE(FileUtils::DetachDiskImage(temp_ / "precious", &logger_));
  EXPECT_EQ("keep", ReadFile(temp_ / "precious/file"));
  EXPECT_TRUE(target_.Contains("Error Failed to unmount"));
}

// Our attach extracts into a tree its owner can still change, so a root process does not take
// over another user's mount of the same image.
TEST_F(DiskImageUtilsTest, RootTakesOverOnlyItsOwnMounts) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root to plant another user's record";
  const std::string other = std::to_string(file_test::kOtherUid);
  const std::string ownFolder = tool_.systemRoot() + "/Library/Caches/zov-hdiutil/users/" + other;
  file_test::MakeUserFolder(ownFolder);
  const std::string record = ownFolder + "/" + other + ".plist";
  std::ofstream(record) << "<plist version=\"1.0\"><dict><key>images</key><array><dict>"
                        << "<key>image-path</key><string>" << image_ << "</string>"
                        << "<key>mount-point</key><string>" << temp_ / "users"
                        << "</string>"
                        << "</dict></array></dict></plist>";
  ASSERT_EQ(0, chown(record.c_str(), file_test::kOtherUid, file_test::kOtherGid));
  std::string info;
  // Proves that the tool reports the planted record. Otherwise the refusal below could pass merely
  // because the record was never read.
  ASSERT_EQ(0, tool_.Run({"info", "-plist"}, &info));
  ASSERT_NE(std::string::npos, info.find(temp_ / "users"));

  // A mount folder that is not empty makes the attach fail and the caller look for a mount.
  file_test::MakeFolder(temp_ / "busy");
  WriteFile(temp_ / "busy/file", "x");
  std::string mountPoint;
  bool attachedHere = true;
  EXPECT_FALSE(
      FileUtils::AttachDiskImage(image_, temp_ / "busy", mountPoint, attachedHere, &logger_));
  EXPECT_EQ("", mountPoint);
}

}  // namespace
