// The silent installation from an ESD layout, run as the built program: the layout (bundle,
// packages folder, resources with the signed package-library stand-in and its payload) lies in
// a temporary folder whose bundle settings name a temporary system root.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/services_emulator.h"
#include "foundation/threads/process_utils.h"
#include "installer/install/launch_agent.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/test_pki.h"
#include "tests/support/wait_for.h"

namespace {

namespace fs = std::filesystem;

// Builds a complete layout for each test and runs the installer from it as a separate process.
// What the package library does is steered through the scenario file, and the analytics requests
// end in services_, where tests can read them back.
class SilentInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip also returns from SetUp, so without root nothing below is created and the test body
    // does not run.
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
    // The settings tie the run to this folder: the tools are the test ones, and the trust anchors
    // and the signer organisation are those of the test PKI, without which the library's signature
    // would not be accepted. Locks and pipes go to the private folder made above.
    file_test::WriteFile(layout_ + "/Install.app/Contents/Resources/platform-settings.conf",
                         "systemRoot = " + root_ + "\nuserHome = " + (folder_ / "home") +
                             "\ntool.codesign = " + ZOV_CODESIGN_TOOL +
                             "\ntool.hdiutil = " + ZOV_HDIUTIL_TOOL +
                             "\ntrustAnchorFolder = " + pki + "/anchors" +
                             "\nacceptedSignerOrganisation = " +
                             testing_support::kTestPkiOrganisation +
                             "\nlockKeyPath = " + (folder_ / "locks") +
                             "\notherInstallerPipeFolder = " + (folder_ / "locks") + "\n");
    // The run reports to both analytics services: here the services emulator.
    emulator::EmulatorOptions services;
    services.rootFolder = folder_ / "services";
    fs::create_directories(services.rootFolder);
    std::string error;
    services_ = emulator::StartServicesEmulator(services, error);
    ASSERT_TRUE(services_) << error;
    const std::string config = layout_ + "/Install.app/Contents/Resources/config.xml";
    std::string configText = file_test::ReadFile(config);
    // rfind gives the start of the closing tag, so both addresses become the last children of the
    // root element. Without that tag the position would be npos and insert would throw.
    configText.insert(configText.rfind("</config>"),
                      "<ingestServiceUrl>" + services_->BaseUrl() + "</ingestServiceUrl>\n" +
                          "<eventServiceUrl>" + services_->BaseUrl() + "</eventServiceUrl>\n");
    file_test::WriteFile(config, configText);
    scenario_ = folder_ / "scenario.conf";
    file_test::WriteFile(scenario_, "systemRoot = " + root_ + "\n");
    // Set in the test process and inherited by each installer it starts. Tests change the scenario
    // by rewriting the file, not the variable, so they must do so before the run begins.
    setenv("ZOV_DORN_SCENARIO", scenario_.c_str(), 1);
  }
  void TearDown() override { unsetenv("ZOV_DORN_SCENARIO"); }

  int RunSilent(std::string& output) {
    int exitStatus = -1;
    const auto result = ProcessUtils::RunAndCaptureOutput(
        layout_ + "/Install.app/Contents/MacOS/Install", {"--mode=silent"}, output, exitStatus,
        1 << 20, ProcessUtils::CapturedStreams::kOutput);
    // Checked here because an incomplete capture would make the callers' comparisons of the output
    // meaningless.
    EXPECT_EQ(ProcessUtils::CaptureResult::kComplete, result);
    return exitStatus;
  }
  // Starts a silent run whose standard output goes to `outputPath`; its process id.
  pid_t StartSilent(const std::string& outputPath) {
    const std::string program = layout_ + "/Install.app/Contents/MacOS/Install";
    const pid_t pid = fork();
    // After the fork the child only redirects its output and replaces itself with the installer.
    // _exit keeps it from flushing the test's buffered output a second time; 126 tells a failed
    // redirection from 127, a program that could not be started.
    if (pid == 0) {
      const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
      execl(program.c_str(), program.c_str(), "--mode=silent", static_cast<char*>(nullptr));
      _exit(127);
    }
    // A failed fork comes back as -1, which the caller has to check.
    return pid;
  }
  static int WaitForExit(pid_t pid) {
    int status = 0;
    // A signal can interrupt waitpid before the child has ended; only that case is retried.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // -1 stands for an end by a signal and cannot be mistaken for an exit code, which lies between
    // 0 and 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string LogText() const {
    return file_test::ReadFile(folder_ / "home/Library/Logs/Orvane/ZOV/NEV.log");
  }
  // The message of the log's last record: the text after its last " | ".
  static std::string LastLogLine(const std::string& log) {
    // Skips the newlines at the end. With "a\nx | INFO | Done.\n" `end` is the final full stop,
    // the line is "x | INFO | Done." and the result is "Done.".
    const size_t end = log.find_last_not_of('\n');
    // An empty log, or one of newlines only, has no last record.
    if (end == std::string::npos) return "";
    const size_t newline = log.rfind('\n', end);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    const std::string line = log.substr(start, end - start + 1);
    const size_t message = line.rfind(" | ");
    // A line without a separator is returned whole; otherwise the three characters of " | " are
    // skipped.
    return message == std::string::npos ? line : line.substr(message + 3);
  }
  // The name is the same for every installer and only the folder differs, which is why each test
  // needs its own locks folder.
  std::string FifoPath(const char* suffix) const {
    return folder_ / ("locks/{FF13E221-4279-40E1-BC6C-325B1A34EB3D}" + std::string(suffix));
  }
  std::string DesktopApplication() const {
    return root_ + "/Applications/Utilities/Zelvo Orvane/ZOV/Orvane.app/Contents/MacOS/Orvane";
  }

  file_test::TempFolder folder_;
  std::string layout_;
  std::string root_;
  std::string scenario_;
  // Declared after folder_ and therefore destroyed before it: the emulator is gone before the
  // folder that holds its root.
  std::unique_ptr<emulator::HttpServer> services_;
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

  // The installation reached both analytics services before the run ended.
  const auto reported = [this](const char* path) {
    // Looks for the event's name anywhere in the bodies sent to one service path. It does not
    // wait, so an event that arrives after the run has ended would be missed.
    const auto requests = services_->requests().To(path);
    return std::any_of(requests.begin(), requests.end(), [](const emulator::RecordedRequest& r) {
      return r.body.find("ZOVC_BOOTSTRAP_INSTALL_END") != std::string::npos;
    });
  };
  EXPECT_TRUE(reported(emulator::kEventTrackingServicePath));
  EXPECT_TRUE(reported(emulator::kIngestServicePath));

  // The log tells the same and holds no error; it ends with the result line, after the
  // teardown that drains the analytics queues. Nothing is left for others.
  const std::string log = LogText();
  EXPECT_EQ(std::string::npos, log.find("[ERROR]")) << log;
  EXPECT_EQ("Installation successful.", LastLogLine(log)) << log;
  EXPECT_NE(std::string::npos, log.find("Workflow end")) << log;
  EXPECT_FALSE(fs::exists(FifoPath("_IN")));
  EXPECT_FALSE(fs::exists(FifoPath("_OUT")));
}

TEST_F(SilentInstallTest, ASecondSilentInstallerFailsWithTheLockErrorAndTheFirstSucceeds) {
  // Forty steps of 100 ms come to about four seconds, time enough for the second run to meet the
  // first while it still holds the locks. The text replaces the scenario from SetUp, so systemRoot
  // has to be repeated.
  file_test::WriteFile(scenario_, "systemRoot = " + root_ + "\nsteps = 40\ndelayMs = 100\n");
  const pid_t first = StartSilent(folder_ / "first.out");
  ASSERT_GT(first, 0);
  // The first holds the locks once it serves the channel to other installers.
  ASSERT_TRUE(testing_support::WaitFor([&] { return fs::exists(FifoPath("_IN")); }));
  std::string output;
  // The second run must end by itself while the first is still at work, with the lock error as its
  // exit code.
  EXPECT_EQ(81, RunSilent(output));
  EXPECT_EQ("Starting installer...\nInstallation failed with error code: 81\n", output);

  // Also makes sure that the first run has finished writing before its output file is read.
  EXPECT_EQ(0, WaitForExit(first));
  EXPECT_EQ("Starting installer...\nInstallation successful.\n",
            file_test::ReadFile(folder_ / "first.out"));
  EXPECT_TRUE(fs::exists(DesktopApplication()));
}

// Each case spoils one precondition of a fresh layout. The run must end with 1, name the cause on
// its output and leave the system root without the application.
TEST_F(SilentInstallTest, ARunThatCannotStartSaysWhy) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> arguments;
    std::string says;
  };
  // The lambdas below capture this path by reference and are called only inside the loop, after
  // the layout has been built again.
  const std::string settings = layout_ + "/Install.app/Contents/Resources/platform-settings.conf";
  const Case cases[] = {
      {"no packages folder", [&] { fs::remove_all(layout_ + "/packages"); }, {"--mode=silent"},
       layout_ + "/packages is missing"},
      {"no library", [&] { fs::remove(layout_ + "/resources/ZelvoDORN.dylib"); },
       {"--mode=silent"}, layout_ + "/resources/ZelvoDORN.dylib is missing"},
      {"unknown mode", [] {}, {"--mode=slient"}, "Unknown mode \"slient\""},
      {"settings others may write", [&] { chmod(settings.c_str(), 0666); }, {"--mode=silent"},
       "Stopped before changing anything: the platform settings cannot be used (" + settings +
           ": refused, owned by uid 0 with mode 0666"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already called SetUp once. The old layout has to go first, because
    // fs::copy without an overwrite option fails on existing files, and because the damage done by
    // the previous case must not reach the next one.
    fs::remove_all(layout_);
    SetUp();
    c.change();
    std::string output;
    int exitStatus = -1;
    ProcessUtils::RunAndCaptureOutput(layout_ + "/Install.app/Contents/MacOS/Install",
                                      c.arguments, output, exitStatus, 1 << 20,
                                      ProcessUtils::CapturedStreams::kOutput);
    EXPECT_EQ(1, exitStatus);
    EXPECT_NE(std::string::npos, output.find(c.says)) << output;
    EXPECT_FALSE(fs::exists(DesktopApplication()));
  }
}

TEST_F(SilentInstallTest, ALibraryFailureEndsWithItsCode) {
  // 42 fits into an exit status, so the same number is expected as exit code, in the output and in
  // the log's last record.
  file_test::WriteFile(scenario_, "systemRoot = " + root_ + "\nfailPhase = install\nfailCode = 42\n");
  std::string output;
  EXPECT_EQ(42, RunSilent(output));
  EXPECT_NE(std::string::npos, output.find("Installation failed with error code: 42")) << output;
  EXPECT_EQ(std::string::npos, output.find("Installation successful.")) << output;
  EXPECT_FALSE(fs::exists(DesktopApplication()));
  EXPECT_EQ("Installation failed with error code: 42", LastLogLine(LogText()));
}

}  // namespace
