/*
 * Runs the built program as a separate process from a copied bundle and checks its exit code, its
 * output and the files it leaves or deletes. InstalledCopy gives the run its own system root, home
 * and recording disk-image tool through the bundle's settings file, and TempCopyFolder names the
 * kind of /tmp folder that clean-up treats as the program's own. Tools that the program starts may
 * outlast it, so their records are polled for. The last tests call the helpers of the header
 * directly, without a process.
 */
#include "installer/app/app_main.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/string_utils.h"
#include "foundation/threads/process_utils.h"
#include "tests/support/disk_image_fixture.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/wait_for.h"

namespace {

namespace fs = std::filesystem;
using file_test::MakeFolder;
using file_test::ReadFile;
using file_test::WriteFile;

constexpr char kOtherProductConfig[] =
    "<config><sapCode>ABCD</sapCode><environment>prod</environment></config>";

std::string NewGuid() {
  std::string guid;
  StringUtils::utilCreateGUID(guid);
  return guid;
}

// What `path` holds once it holds something; the tools the program starts run on after it has
// returned.
std::string WaitForContent(const std::string& path) {
  // Waits for content and not for existence: the shell's ">>" creates the file before printf has
  // written to it.
  testing_support::WaitFor([&] { return !ReadFile(path).empty(); });
  return ReadFile(path);
}

// The status starts at -1, so a run that never delivers one cannot pass for a success with 0.
struct RunResult {
  int exitStatus = -1;
  std::string output;
};

// A copy of the built Install.app in `container`/Install.app, with its own system root, home
// and a recording disk-image tool, run as a separate program.
class InstalledCopy {
 public:
  // The bundle goes into `container`, while root, home, tool and record lie in work_. Clean-up may
  // delete the whole container, and the record can still be read afterwards.
  explicit InstalledCopy(const std::string& container) : bundle_(container + "/Install.app") {
    MakeFolder(container);
    fs::copy(ZOV_INSTALL_BUNDLE, bundle_, fs::copy_options::recursive);
    MakeFolder(root());
    MakeFolder(home());
    // Only detaches are recorded; the payload lookup's "info" finds no image.
    WriteFile(tool(), "#!/bin/sh\n[ \"$1\" = detach ] && printf '%s|' \"$@\" >> '" + toolRecord() +
                          "'\nexit 0\n");
    // WriteFile leaves a plain file; the program can start the script only with its execute bits
    // set.
    chmod(tool().c_str(), 0755);
    // These settings keep the run inside work_: without them it would look for installed
    // applications in the real system root and call the real hdiutil.
    WriteFile(
        bundle_ + "/Contents/Resources/platform-settings.conf",
        "systemRoot = " + root() + "\nuserHome = " + home() + "\ntool.hdiutil = " + tool() + "\n");
  }

  void setConfig(const std::string& config) {
    WriteFile(bundle_ + "/Contents/Resources/config.xml", config);
  }

  RunResult run(const std::vector<std::string>& arguments) const {
    RunResult result;
    ProcessUtils::RunAndCaptureOutput(bundle_ + "/Contents/MacOS/Install", arguments, result.output,
                                      result.exitStatus, 1 << 16,
                                      ProcessUtils::CapturedStreams::kOutput);
    return result;
  }

  const std::string& bundle() const { return bundle_; }
  std::string root() const { return work_ / "root"; }
  std::string home() const { return work_ / "home"; }
  std::string tool() const { return work_ / "hdiutil"; }
  std::string toolRecord() const { return work_ / "hdiutil.log"; }
  const file_test::TempFolder& work() const { return work_; }

 private:
  file_test::TempFolder work_;
  std::string bundle_;
};

// A GUID-named folder directly in /tmp, as the relaunch makes it; removed when left behind.
class TempCopyFolder {
 public:
  // Only picks a name. The folder itself is made by the InstalledCopy that is given the path.
  TempCopyFolder() : path_("/tmp/" + NewGuid()) {}
  ~TempCopyFolder() {
    // A clean-up run has often deleted the folder already; the error_code overload also keeps a
    // failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(RunModesTest, PayloadExtractionWithoutAPayloadSaysSo) {
  TempCopyFolder folder;
  InstalledCopy copy(folder.path());
  const RunResult result =
      copy.run({"--extractEmbeddedData=1", "--outputPath=" + (copy.work() / "out.json")});
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ("Embedded data not found.", result.output);
  EXPECT_FALSE(fs::exists(copy.work() / "out.json"));
}

// The image is built from a folder with the bundle plus a JSON file as payload, then attached. The
// program is started from the mounted volume, because it looks for the payload in the image it
// runs from. Success prints nothing and writes the JSON unchanged.
TEST(RunModesTest, PayloadExtractionWritesThePayloadOfItsOwnImage) {
  file_test::TempFolder work;
  testing_support::DiskImageToolFixture tool(work.path());
  const std::string bundle = work / "source/Install.app";
  MakeFolder(work / "source");
  fs::copy(ZOV_INSTALL_BUNDLE, bundle, fs::copy_options::recursive);
  MakeFolder(work / "home");
  WriteFile(bundle + "/Contents/Resources/platform-settings.conf",
            "systemRoot = " + tool.systemRoot() + "\nuserHome = " + (work / "home") +
                "\ntool.hdiutil = " + tool.tool() + "\n");
  const std::string json = "{\"sapcode\":\"ABCD\"}";
  WriteFile(work / "details.json", json);
  const std::string image = work / "Setup.dmg";
  ASSERT_TRUE(tool.CreateImage(work / "source", image, work / "details.json"));
  ASSERT_EQ(0, tool.Run({"attach", image, "-quiet"}));
  const std::string volume = tool.volumes() + "/Setup";

  RunResult result;
  ProcessUtils::RunAndCaptureOutput(
      volume + "/Install.app/Contents/MacOS/Install",
      {"--extractEmbeddedData=yes", "--outputPath=" + (work / "out.json")}, result.output,
      result.exitStatus, 1 << 16, ProcessUtils::CapturedStreams::kOutput);
  // Detached before the checks, while the work folder that holds the image still exists.
  tool.Run({"detach", volume});
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ("", result.output);
  EXPECT_EQ(json, ReadFile(work / "out.json"));
}

TEST(RunModesTest, FailedPreInitialisationEndsWithSuccessUnlessSilentWasAsked) {
  TempCopyFolder folder;
  InstalledCopy copy(folder.path());
  // An unclosed document, so reading the config fails in pre-initialisation, before a role is
  // chosen.
  copy.setConfig("<config><sapCode>");
  EXPECT_EQ(0, copy.run({}).exitStatus);
  EXPECT_EQ(1, copy.run({"--mode=silent"}).exitStatus);
}

// Only "-1" means that there is no parent, and with it the detach is left out. The other ids
// cannot be waited for: "abc" is no number, 0 and -7 are not above 0. They skip the wait but still
// detach. The image and the temporary copy go in each case.
TEST(RunModesTest, CleanUpDeletesTheImageAndItsOwnTemporaryCopy) {
  struct Case {
    const char* name;
    std::string parentPid;
    bool detaches;
  };
  const Case cases[] = {
      {"no parent", "-1", false},
      {"process id 0", "0", true},
      {"not a number", "abc", true},
      {"other negative id", "-7", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, since the run deletes the folder together with the bundle in it.
    TempCopyFolder folder;
    InstalledCopy copy(folder.path());
    const std::string image = copy.work() / "Setup.dmg";
    WriteFile(image, "image");
    const RunResult result = copy.run(
        {"--parentPID=" + c.parentPid, "--volumeName=/Volumes/Setup", "--deleteDmgPath=" + image});
    EXPECT_EQ(0, result.exitStatus);
    EXPECT_FALSE(fs::exists(image));
    EXPECT_FALSE(fs::exists(folder.path()));
    if (c.detaches) {
      // The script ends each argument with "|". The volume was given as /Volumes/Setup, so the
      // slash at its end was added by the program.
      EXPECT_EQ("detach|/Volumes/Setup/|-quiet|", WaitForContent(copy.toolRecord()));
    } else {
      EXPECT_FALSE(fs::exists(copy.toolRecord()));
    }
  }
}

TEST(RunModesTest, CleanUpWaitsForALiveParentBeforeDetaching) {
  TempCopyFolder folder;
  InstalledCopy copy(folder.path());
  const pid_t parent = fork();
  ASSERT_GE(parent, 0);
  // The forked child stands in for the parent process. It leaves through _exit, so it never runs
  // the test framework's exit code or the destructors of this copy of the test.
  if (parent == 0) {
    pause();
    _exit(0);
  }
  RunResult result;
  // run() blocks until the program ends, which here happens only after the kill below, so it needs
  // a thread of its own. `result` may be read only after the join.
  std::thread cleanup([&] {
    result = copy.run({"--parentPID=" + std::to_string(parent), "--volumeName=/Volumes/Setup/"});
  });
  // While the parent lives nothing is detached.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(copy.toolRecord()));
  kill(parent, SIGTERM);
  // The killed child is reaped only after this join. Until then it is a zombie that still holds
  // its process id, so the clean-up's wait must count a zombie as ended, or the join would not
  // return.
  cleanup.join();
  waitpid(parent, nullptr, 0);
  EXPECT_EQ(0, result.exitStatus);
  // A volume path that already ends with "/" is passed as it is.
  EXPECT_EQ("detach|/Volumes/Setup/|-quiet|", WaitForContent(copy.toolRecord()));
}

TEST(RunModesTest, CleanUpKeepsFoldersAndFilesThatAreNotItsOwn) {
  file_test::TempFolder outside;
  // Folders that are not GUID folders directly in /tmp are the user's own.
  for (const std::string& container : {outside / "Installers", outside / NewGuid()}) {
    SCOPED_TRACE(container);
    InstalledCopy copy(container);
    const std::string image = copy.work() / "Setup.dmg";
    const std::string target = copy.work() / "precious";
    WriteFile(target, "keep");
    // The image path is a symbolic link here: neither the link nor the file it points to may be
    // deleted.
    ASSERT_EQ(0, symlink(target.c_str(), image.c_str()));
    const RunResult result =
        copy.run({"--parentPID=-1", "--volumeName=/Volumes/Setup", "--deleteDmgPath=" + image});
    EXPECT_EQ(0, result.exitStatus);
    EXPECT_TRUE(fs::exists(copy.bundle()));
    EXPECT_TRUE(file_test::IsLink(image));
    EXPECT_EQ("keep", ReadFile(target));
  }
}

TEST(RunModesTest, InstalledDesktopApplicationIsLaunchedForAnotherProduct) {
  TempCopyFolder folder;
  InstalledCopy copy(folder.path());
  copy.setConfig(kOtherProductConfig);
  const std::string app =
      copy.root() + "/Applications/Utilities/Zelvo Orvane/ZOV/Orvane.app/Contents/MacOS";
  MakeFolder(app);
  const std::string record = copy.work() / "launched";
  WriteFile(app + "/Orvane", "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + record + "'\n");
  chmod((app + "/Orvane").c_str(), 0755);
  const RunResult result = copy.run({});
  EXPECT_EQ(0, result.exitStatus);
  // The desktop application manager's command line, with the product information.
  const std::string arguments = WaitForContent(record);
  // Position 0 means that the command line starts with this argument, not merely that it contains
  // it.
  EXPECT_EQ(0u, arguments.find("--mode=OVDI|")) << arguments;
  EXPECT_NE(std::string::npos, arguments.find("/productInfo.xml|--zdsPrelaunched=false|"))
      << arguments;
}

TEST(RunModesTest, UiRoleWithoutADisplayFails) {
  TempCopyFolder folder;
  InstalledCopy copy(folder.path());
  copy.setConfig(kOtherProductConfig);
  {
    // Either variable could lead the UI to a display, so both are taken away. The block ends
    // before the child run, which has to fail for want of a gateway and not of a display.
    testing_support::ScopedEnvironment noX11("DISPLAY", nullptr);
    testing_support::ScopedEnvironment noWayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(1, copy.run({}).exitStatus);
  }
  // The child cannot reach its parent without a gateway.
  EXPECT_EQ(1, copy.run({"--pipename=P1"}).exitStatus);
}

// -1 passes because it is the value for "no parent". The rejected texts include ones that strtoll
// would take in whole or in part: " 12" and "+5" as numbers, "12abc" as 12.
TEST(RunModesTest, ParentProcessIdIsADecimalNumberOnly) {
  EXPECT_EQ(1234, ParseParentProcessId("1234"));
  EXPECT_EQ(-1, ParseParentProcessId("-1"));
  for (const char* text : {"", "abc", "12abc", " 12", "0x10", "+5"}) {
    EXPECT_FALSE(ParseParentProcessId(text).has_value()) << text;
  }
}

// A process exit status keeps only the low eight bits: 256 and 512 would both arrive as 0 and look
// like success, so they become 1. 42 and 215 fit and pass unchanged.
TEST(RunModesTest, SilentExitCodeIsZeroOnlyForSuccess) {
  EXPECT_EQ(0, ExitCodeForErrorCode(0));
  EXPECT_EQ(42, ExitCodeForErrorCode(42));
  EXPECT_EQ(215, ExitCodeForErrorCode(215));
  EXPECT_EQ(1, ExitCodeForErrorCode(256));
  EXPECT_EQ(1, ExitCodeForErrorCode(512));
  EXPECT_NE(0, ExitCodeForErrorCode(-1));
}

TEST(RunModesTest, GuidTextsAreRecognised) {
  EXPECT_TRUE(IsGuidText("0F8A4C2E-1B3D-4E5F-8A9B-0C1D2E3F4A5B"));
  // Also 36 characters long, but with the hyphens in the wrong places, so a check of the length
  // alone would accept it. The last text below fails on its final "G".
  EXPECT_FALSE(IsGuidText("0F8A4C2E1B3D-4E5F-8A9B-0C1D2E3F4A5B-"));
  EXPECT_FALSE(IsGuidText("Installers"));
  EXPECT_FALSE(IsGuidText("0F8A4C2E-1B3D-4E5F-8A9B-0C1D2E3F4A5G"));
}

}  // namespace
