// The silent installation from an ESD layout, run as the built program: the layout (bundle,
// packages folder, resources with the signed package-library stand-in and its payload) lies in
// a temporary folder whose bundle settings name a temporary system root.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/threads/process_utils.h"
#include "installer/install/launch_agent.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/test_pki.h"

namespace {

namespace fs = std::filesystem;

class SilentInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "a silent installation runs as root";
    layout_ = folder_ / "esd";
    root_ = folder_ / "root";
    fs::create_directories(layout_ + "/packages");
    fs::create_directories(root_);
    fs::create_directories(folder_ / "home");
    // The installer's locks and its channel to another installer are machine-wide by default;
    // tests running side by side must not find each other as "another installer".
    fs::create_directories(folder_ / "locks");
    fs::copy(ZOV_INSTALL_BUNDLE, layout_ + "/Install.app", fs::copy_options::recursive);
    fs::copy(std::string(ZOV_DORN_BOOTSTRAP_PACKAGE) + "/OVWUR", layout_ + "/resources",
             fs::copy_options::recursive);
    const std::string pki = std::string(ZOV_DORN_BOOTSTRAP_PACKAGE) + "/pki";
    file_test::WriteFile(layout_ + "/Install.app/Contents/Resources/platform-settings.conf",
                         "systemRoot = " + root_ + "\nuserHome = " + (folder_ / "home") +
                             "\ntool.codesign = " + ZOV_CODESIGN_TOOL +
                             "\ntool.hdiutil = " + ZOV_HDIUTIL_TOOL +
                             "\ntrustAnchorFolder = " + pki + "/anchors" +
                             "\nacceptedSignerOrganisation = " +
                             testing_support::kTestPkiOrganisation +
                             "\nlockKeyPath = " + (folder_ / "locks") +
                             "\notherInstallerPipeFolder = " + (folder_ / "locks") + "\n");
    scenario_ = folder_ / "scenario.conf";
    file_test::WriteFile(scenario_, "systemRoot = " + root_ + "\n");
    setenv("ZOV_DORN_SCENARIO", scenario_.c_str(), 1);
  }
  void TearDown() override { unsetenv("ZOV_DORN_SCENARIO"); }

  int RunSilent(std::string& output) {
    int exitStatus = -1;
    const auto result = ProcessUtils::RunAndCaptureOutput(
        layout_ + "/Install.app/Contents/MacOS/Install", {"--mode=silent"}, output, exitStatus,
        1 << 20, ProcessUtils::CapturedStreams::kOutput);
    EXPECT_EQ(ProcessUtils::CaptureResult::kComplete, result);
    return exitStatus;
  }
  std::string DesktopApplication() const {
    return root_ + "/Applications/Utilities/Zelvo Orvane/ZOV/Orvane.app/Contents/MacOS/Orvane";
  }

  file_test::TempFolder folder_;
  std::string layout_;
  std::string root_;
  std::string scenario_;
};

TEST_F(SilentInstallTest, InstallsTheDesktopApplicationAndSaysSo) {
  std::string output;
  EXPECT_EQ(0, RunSilent(output));
  EXPECT_NE(std::string::npos, output.find("Installation successful.\n")) << output;
  EXPECT_TRUE(fs::exists(DesktopApplication()));
  // With the launch agent the desktop application ships: its file names its user unit.
  const std::string agents = root_ + "/Library/LaunchAgents/";
  EXPECT_EQ("com.zelvo.ZelvoOrvane",
            LaunchAgentLoader::readAgentLabel(agents + "com.zelvo.ZelvoOrvane.plist"));
  EXPECT_TRUE(fs::exists(agents + "com.zelvo.ZelvoOrvane.service"));
}

TEST_F(SilentInstallTest, ALibraryFailureEndsWithItsCode) {
  file_test::WriteFile(scenario_, "systemRoot = " + root_ + "\nfailPhase = install\nfailCode = 42\n");
  std::string output;
  EXPECT_EQ(42, RunSilent(output));
  EXPECT_NE(std::string::npos, output.find("Installation failed with error code: 42")) << output;
  EXPECT_EQ(std::string::npos, output.find("Installation successful.")) << output;
  EXPECT_FALSE(fs::exists(DesktopApplication()));
}

}  // namespace
