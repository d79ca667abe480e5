/*
 * Checks the clean-up options and the relaunch from a temporary copy without starting a process.
 * The fixture builds a small Install.app under the test host's folder and a context with a mount
 * point and an image path. One test varies the context's fields and compares the options; the
 * other copies the bundle for real but passes a launcher that records what it is given.
 */
#include "installer/install/cleanup_relaunch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/file_utils.h"
#include "installer/app/application_context.h"
#include "tests/support/fake_context.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/test_host.h"

namespace {

class CleanupRelaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bundle = host_.folder() / "Install.app";
    file_test::MakeFolder(bundle + "/Contents/Resources");
    context_ = std::make_unique<ApplicationContext>(neighbours_.components(bundle));
    context_->dmgMountPoint = "/Volumes/Zelvo Orvane";
    context_->dmgFilePath = "/Users/me/Downloads/Install.dmg";
  }
  std::vector<std::string> Arguments() {
    std::vector<std::string> arguments;
    // The default launcher is made here but not called, because only relaunchFromTempCopy starts
    // anything.
    CleanupRelaunch(*context_).buildCleanupArguments(arguments);
    return arguments;
  }

  file_test::ScopedTestHost host_;
  fakes::FakeNeighbours neighbours_;
  std::unique_ptr<ApplicationContext> context_;
};

TEST_F(CleanupRelaunchTest, OptionsNameTheVolumeTheProcessAndOnlyANormalRunsImage) {
  const std::string pid = "--parentPID=" + std::to_string(getpid());
  EXPECT_EQ(Arguments(), (std::vector<std::string>{"--volumeName=/Volumes/Zelvo Orvane", pid,
                                                   "--deleteDmgPath=/Users/me/Downloads/Install.dmg"}));
  for (int32_t mode : {ApplicationContext::kInstallModeESD, ApplicationContext::kInstallModeOEMESD}) {
    context_->installMode = mode;
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--volumeName=/Volumes/Zelvo Orvane", pid}));
  }
  context_->installMode = ApplicationContext::kInstallModeNormal;
  // Even in normal mode an empty image path leaves out the delete option, so two entries remain.
  context_->dmgFilePath.clear();
  EXPECT_EQ(2u, Arguments().size());
  context_->dmgMountPoint.clear();
  EXPECT_TRUE(Arguments().empty());
}

TEST_F(CleanupRelaunchTest, StartsACopyInAPrivateGuidFolderOfTheTemporaryFolder) {
  std::vector<std::string> started;
  CleanupRelaunch relaunch(*context_, [&started](const std::string& executable,
                                                 const std::vector<std::string>& arguments) {
    started.push_back(executable);
    started.insert(started.end(), arguments.begin(), arguments.end());
    return true;
  });
  relaunch.relaunchFromTempCopy();
  // One executable plus three options: volume, parent process and image.
  ASSERT_EQ(4u, started.size());
  const std::string self = context_->bundlePath();
  std::string tmp;
  FileUtils::GetFolderPath(FOLDER_TMP, tmp);
  const std::filesystem::path executable = started[0];
  // Three steps up from Contents/MacOS/Install, past MacOS and Contents, reach the copied bundle;
  // one more is the GUID folder.
  const std::filesystem::path copy = executable.parent_path().parent_path().parent_path();
  EXPECT_EQ(executable, copy / "Contents/MacOS/Install");
  EXPECT_EQ(copy.filename(), std::filesystem::path(self).filename());
  EXPECT_EQ(copy.parent_path().parent_path(), std::filesystem::path(tmp));
  // A GUID in text form has 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(36u, copy.parent_path().filename().string().size());
  struct stat status {};
  ASSERT_EQ(0, stat(copy.parent_path().c_str(), &status));
  // The mask keeps the permission and special bits and drops the file type that st_mode also
  // holds.
  EXPECT_EQ(0700u, status.st_mode & 07777);
  EXPECT_TRUE(std::filesystem::exists(copy / "Contents/Resources"));
  std::filesystem::remove_all(copy.parent_path());

  // Without a mount point nothing is copied or started.
  started.clear();
  context_->dmgMountPoint.clear();
  relaunch.relaunchFromTempCopy();
  EXPECT_TRUE(started.empty());
}

}  // namespace
