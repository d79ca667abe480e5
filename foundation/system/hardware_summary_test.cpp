/*
 * Runs HardwareUtils::FetchHardwareSummary against a made-up host and a temporary home, and
 * compares the returned JSON byte for byte with the expected text, often also with the
 * hardwareConfig.json left in the log folder. Two output channels are watched apart from each
 * other: logger records through a registered log target, and installer lines through a list shared
 * by the whole process. SetUp has to reset both before a fetch. A marker file in the log folder
 * takes the place of the measurement, and the later tests deal with links, blocked folders and
 * user rights around these files.
 */
#include "foundation/system/hardware_summary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/logging/logger.h"
#include "foundation/system/nev_utils_log_recorder.h"
#include "platform/session/console_user.h"
#include "platform/system/host_facts.h"
#include "platform/system/host_facts_fake.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/recording_log_target.h"
#include "tests/support/test_host.h"

namespace {

using file_test::IsLink;
using file_test::LinkStatus;
using file_test::MakeFolder;
using file_test::ReadFile;
using file_test::WriteFile;

using nev_test::InstallerLine;
using nev_test::InstallerLines;

constexpr InstallerLogEntry kInstallerLog = nev_test::kRecordingEntry;

// The version 3.1.0 comes back as zovVersion in the summaries of tests that install the app; the
// others have no such member.
const char* kInfoPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
    "<key>CFBundleShortVersionString</key><string>3.1.0</string></dict></plist>\n";

// A console user whose home and a system root lie in a temporary folder, a host made of
// injected /proc, /sys and /etc content, and a logger that records what is logged.
class HardwareSummaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list is a static that outlives each test, so lines from an earlier test would otherwise
    // be counted here.
    InstallerLines().clear();
    // Trace level lets the debug records through that some tests look for.
    target_.SetLogLevel(tarvo::kLogLevelTrace);
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_));
  }
  // The registry holds the address of a fixture member, so the target has to leave it before the
  // fixture is destroyed.
  void TearDown() override { tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_); }

  // Puts an app bundle with nothing but an Info.plist below the test's own root, which is enough
  // for the summary to report a version.
  void InstallDesktopApp() {
    const std::string contents =
        root_ + "/Applications/Utilities/Zelvo Orvane/ZOV/Orvane.app/Contents";
    MakeFolder(contents);
    WriteFile(contents + "/Info.plist", kInfoPlist);
  }

  // Gives the fake host an answer for each fact in the full summary. Tests that skip this call
  // show what remains when the queries fail.
  void FillHost() {
    // VERSION_ID goes before the kernel release, so the summary says 12.0.0 and not 6.1.0.
    host_.SetFile("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    host_.SetKernelNames("6.1.0-18-amd64", "x86_64");
    // Three of the four mounts are expected as volumes; the tmpfs one is not. Backup and System
    // are named after the last part of their mount points, the root mount after its disk label.
    host_.SetFile("/proc/self/mounts",
                  "/dev/vda1 / ext4 rw 0 0\n/dev/vdb1 /mnt/Backup ext4 rw 0 0\n"
                  "/dev/vdc1 /srv/System xfs rw 0 0\ntmpfs /run tmpfs rw 0 0\n");
    // The label has its space written as \x20, and the summary is expected to show it decoded, as
    // "System Disk".
    host_.SetLink("/dev/disk/by-label/System\\x20Disk", "/dev/vda1");
    // Disk space is counted in decimal gigabytes with two digits: 500107862016 / 1000000000 is
    // 500.107..., shown as 500.11.
    host_.SetFreeBytes("/", 500107862016);
    host_.SetFreeBytes("/mnt/Backup", 1000000000);
    host_.SetFreeBytes("/srv/System", 2500000000);
    // Memory is counted in binary units, unlike disk space: 16777216 kB / 1024 / 1024 = 16.
    host_.SetFile("/proc/meminfo", "MemTotal:       16777216 kB\n");
    // 2096 MHz / 1000 = 2.096, which is rounded to 2.10 in the summary.
    host_.SetFile("/proc/cpuinfo",
                  "processor\t: 0\nmodel name\t: Example CPU\ncpu MHz\t\t: 2096.000\n"
                  "cpu cores\t: 8\n");
    // 144 is expected as the ratio 2.000000, so the ratio is taken against 72.
    host_.SetScreenDpi(144.0);
    // With 3 and 4 both on offer, the summary reports the higher one.
    host_.SetOpenGLMajorVersions({3, 4});
    // The vendor and device numbers lose their 0x and are joined by a colon, giving 1002:73bf as
    // the model name.
    host_.SetFile("/sys/class/drm/card0/device/vendor", "0x1002\n");
    host_.SetFile("/sys/class/drm/card0/device/device", "0x73bf\n");
    // 2147483648 bytes / 1048576 = 2048 MB.
    host_.SetFile("/sys/class/drm/card0/device/mem_info_vram_total", "2147483648\n");
    host_.SetFile("/sys/class/drm/card0-DP-1/status", "connected\n");
    host_.SetFile("/sys/class/drm/card0-DP-1/modes", "2560x1440\n");
  }

  // Passes both recorders, so that a test can check either channel after the call.
  bool Fetch(std::string& summary) {
    return HardwareUtils::FetchHardwareSummary(summary, &logger_, kInstallerLog);
  }

  // Looks for a record with exactly this message and level. The first match must also carry the
  // expected tags; a wrong tag fails the test, although the result is still true.
  bool Logged(const std::string& message, tarvo::LogLevel level) const {
    for (const auto& record : target_.Records()) {
      if (record.message == message && record.level == level) {
        EXPECT_EQ(record.subTag, "HardwareUtils");
        EXPECT_EQ(record.tag, "");
        return true;
      }
    }
    return false;
  }

  // Members are built in the order written. The paths below are derived from testHost_, so it has
  // to stay ahead of them.
  const file_test::ScopedTestHost testHost_;
  const file_test::TempFolder& temp_ = testHost_.folder();
  const std::string root_ = testHost_.root();
  const std::string home_ = testHost_.home();
  const std::string folder_ = home_ + "/Library/Logs/Orvane/ZOV";
  platform::FakeHostFacts host_;
  // Declared after host_, so the override ends before the fake host is destroyed.
  platform::ScopedHostFactsOverride install_{host_};
  testing_support::RecordingLogTarget target_{"HardwareSummaryTest"};
  tarvo::Logger logger_{"HardwareSummaryTest"};
};

// The expected text fixes the format as well as the values: keys sorted at each level, numbers and
// booleans written as strings, and one newline at the end.
TEST_F(HardwareSummaryTest, MeasuresEveryFactIntoCompactSortedJson) {
  FillHost();
  InstallDesktopApp();
  std::string summary;
  ASSERT_TRUE(Fetch(summary));

  // A volume counts as primary when the system volume's name contains its name.
  EXPECT_EQ(summary,
            "{\"displays\":[{\"gpuModelName\":\"1002:73bf\",\"heightInPixels\":\"1440\","
            "\"isPrimary\":\"true\",\"vRAMInMB\":\"2048\",\"widthInPixels\":\"2560\"}],"
            "\"dpiRatio\":\"2.000000\",\"openGLVersion\":\"4\","
            "\"os\":{\"architecture\":\"64\",\"name\":\"Mac OS 12.0.0\",\"type\":\"mac\","
            "\"version\":\"12.0.0\"},"
            "\"processor\":{\"frequencyInGHz\":\"2.10\",\"name\":\"Example CPU\","
            "\"numberOfCores\":\"8\"},"
            "\"ramInGB\":\"16\","
            "\"volumes\":[{\"freeSpaceInGB\":\"1.00\",\"isPrimary\":\"false\",\"name\":\"Backup\"},"
            "{\"freeSpaceInGB\":\"2.50\",\"isPrimary\":\"true\",\"name\":\"System\"},"
            "{\"freeSpaceInGB\":\"500.11\",\"isPrimary\":\"true\",\"name\":\"System Disk\"}],"
            "\"zovVersion\":\"3.1.0\"}\n");
  EXPECT_EQ(ReadFile(folder_ + "/hardwareConfig.json"), summary);
  EXPECT_TRUE(Logged("Inside HardwareUtils::FetchHardwareSummary", tarvo::kLogLevelInfo));
  EXPECT_TRUE(Logged("HardwareUtils::FetchHardwareSummary | fetched ZOV path",
                     tarvo::kLogLevelDebug));
  // With no marker file present, nothing goes to the installer log.
  EXPECT_TRUE(InstallerLines().empty());
}

// Facts that cannot be read are left out instead of being written as empty values, while dpiRatio
// stays as 0.000000 and the os type remains. The call still succeeds.
TEST_F(HardwareSummaryTest, FailedQueriesLeaveTheirMembersOut) {
  // A kernel release without a version and nothing else: only the bitness can be read.
  host_.SetKernelNames("unknown", "i386");
  InstallDesktopApp();
  std::string summary;
  ASSERT_TRUE(Fetch(summary));

  EXPECT_EQ(summary,
            "{\"dpiRatio\":\"0.000000\",\"os\":{\"architecture\":\"32\",\"type\":\"mac\"},"
            "\"zovVersion\":\"3.1.0\"}\n");
  EXPECT_EQ(ReadFile(folder_ + "/hardwareConfig.json"), summary);
  // A failed query does not stop the later ones, so a single fetch logs an error for each of these
  // names.
  for (const char* query :
       {"GetCurrentOSVersion", "GetFreeSpaceOnHD", "GetMachineRAM", "GetCPUDetails",
        "GetGPUDetails"}) {
    EXPECT_TRUE(Logged(std::string("In HardwareUtils::FetchHardwareSummary. ") + query +
                           " API Failed",
                       tarvo::kLogLevelError))
        << query;
  }
}

// A null logger is allowed, and the installer entry can be left to its default. The host has no
// kernel names here, so even the architecture is missing.
TEST_F(HardwareSummaryTest, WithoutALoggerNothingIsLoggedAndTheSummaryIsStillMade) {
  std::string summary;
  ASSERT_TRUE(HardwareUtils::FetchHardwareSummary(summary, nullptr));
  EXPECT_EQ(summary, "{\"dpiRatio\":\"0.000000\",\"os\":{\"type\":\"mac\"}}\n");
  // The target is still registered, so a record sent to the registry by another logger would show
  // up here.
  EXPECT_TRUE(target_.Records().empty());
}

// The marker's text is handed back unchanged, whether it is empty or JSON of a different shape.
TEST_F(HardwareSummaryTest, MarkerTextReplacesTheMeasurement) {
  // With a full host, a measurement would give a long text that cannot be mistaken for one of the
  // markers.
  FillHost();
  MakeFolder(folder_);
  const std::vector<std::string> markers = {"{}", "", "{\"os\":{\"type\":\"any text\"}}"};
  for (const std::string& marker : markers) {
    InstallerLines().clear();
    WriteFile(folder_ + "/HWCheckMarker.trace", marker);
    // The start value makes the empty marker meaningful: the summary must be overwritten with an
    // empty text, not just left alone.
    std::string summary = "before";
    ASSERT_TRUE(Fetch(summary));
    EXPECT_EQ(summary, marker);
    // The folder already exists, so a measurement in this round or an earlier one would have left
    // the file behind.
    EXPECT_NE(access((folder_ + "/hardwareConfig.json").c_str(), F_OK), 0)
        << "measured although the marker was read: " << marker;
    ASSERT_EQ(InstallerLines().size(), 1u);
    const InstallerLine& line = InstallerLines()[0];
    EXPECT_EQ(line.level, tarvo::kLogLevelInfo);
    EXPECT_EQ(line.module, "NEVB");
    EXPECT_EQ(line.category, "checkHardwareRequirements");
    EXPECT_EQ(line.tag, "");
    EXPECT_EQ(line.message, "Loading local file HWCheckMarker.trace...");
  }
  // This covers all three rounds, since the target's records are not cleared between them.
  EXPECT_FALSE(Logged("HardwareUtils::FetchHardwareSummary | fetched machine DPI",
                      tarvo::kLogLevelDebug));
}

// A folder bearing the marker's name exists but cannot be read as a file, so the call goes on to
// measure.
TEST_F(HardwareSummaryTest, UnreadableMarkerCountsAsAbsent) {
  MakeFolder(folder_ + "/HWCheckMarker.trace");
  std::string summary;
  ASSERT_TRUE(Fetch(summary));
  EXPECT_EQ(summary, "{\"dpiRatio\":\"0.000000\",\"os\":{\"type\":\"mac\"}}\n");
  EXPECT_EQ(ReadFile(folder_ + "/hardwareConfig.json"), summary);
  // One installer line is still expected, against none when there is no marker at all.
  EXPECT_EQ(InstallerLines().size(), 1u);
}

// A link already sits where the summary file belongs. The link itself has to be replaced, because
// writing through it would overwrite elsewhere.txt.
TEST_F(HardwareSummaryTest, PlantedLinkIsReplacedAndItsTargetKept) {
  MakeFolder(folder_);
  const std::string target = temp_ / "elsewhere.txt";
  WriteFile(target, "untouched");
  ASSERT_EQ(symlink(target.c_str(), (folder_ + "/hardwareConfig.json").c_str()), 0);

  std::string summary;
  ASSERT_TRUE(Fetch(summary));
  EXPECT_FALSE(IsLink(folder_ + "/hardwareConfig.json"));
  EXPECT_EQ(ReadFile(folder_ + "/hardwareConfig.json"), summary);
  EXPECT_EQ(ReadFile(target), "untouched");
}

// Orvane is a plain file here, so no ZOV folder can be made below it. The caller still gets the
// summary, and the failure shows only in the log.
TEST_F(HardwareSummaryTest, FolderThatCannotBeMadeLeavesTheFileUnwritten) {
  MakeFolder(home_ + "/Library/Logs");
  WriteFile(home_ + "/Library/Logs/Orvane", "a file where the folder belongs");
  std::string summary;
  ASSERT_TRUE(Fetch(summary));
  EXPECT_EQ(summary, "{\"dpiRatio\":\"0.000000\",\"os\":{\"type\":\"mac\"}}\n");
  EXPECT_TRUE(Logged("In HardwareUtils::FetchHardwareSummary. Failed to create directory at path " +
                         folder_,
                     tarvo::kLogLevelError));
  EXPECT_EQ(ReadFile(home_ + "/Library/Logs/Orvane"), "a file where the folder belongs");
}

// Both new folders must end up with the console user's ids, the intermediate Orvane as well as
// ZOV, although the process that makes them runs as root.
TEST_F(HardwareSummaryTest, NewSummaryFoldersBelongToTheConsoleUser) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "giving folders to another user needs root";
  // The Logs folder is root's, so new folders below it start out as root's.
  file_test::MakeUserFolder(home_);
  MakeFolder(home_ + "/Library");
  MakeFolder(home_ + "/Library/Logs");
  platform::SetConsoleUserForTesting(
      platform::ConsoleUser{file_test::kOtherUid, file_test::kOtherGid, "tester", home_});

  std::string summary;
  ASSERT_TRUE(Fetch(summary));
  for (const std::string& folder : {home_ + "/Library/Logs/Orvane", folder_}) {
    const struct stat status = LinkStatus(folder);
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << folder;
    EXPECT_EQ(status.st_uid, file_test::kOtherUid) << folder;
    EXPECT_EQ(status.st_gid, file_test::kOtherGid) << folder;
    // The mask 07777 drops the file type but keeps the set-id and sticky bits, so the comparison
    // also proves that those are off.
    EXPECT_EQ(status.st_mode & 07777, 0755u) << folder;
  }
  EXPECT_EQ(ReadFile(folder_ + "/hardwareConfig.json"), summary);
}

// Root could follow the link and read the file, so the marker is ignored only if the read is done
// with the console user's rights.
TEST_F(HardwareSummaryTest, MarkerIsReadWithTheConsoleUsersRights) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "switching to another user needs root";
  file_test::MakeUserFolder(home_);
  MakeFolder(home_ + "/Library");
  MakeFolder(folder_);
  platform::SetConsoleUserForTesting(
      platform::ConsoleUser{file_test::kOtherUid, file_test::kOtherGid, "tester", home_});
  // A marker the user links to a file only root may read shows nothing of it.
  const std::string secret = temp_ / "secret";
  WriteFile(secret, "root only");
  chmod(secret.c_str(), 0600);
  ASSERT_EQ(symlink(secret.c_str(), (folder_ + "/HWCheckMarker.trace").c_str()), 0);

  std::string summary;
  ASSERT_TRUE(Fetch(summary));
  // The text "root only" would appear here if the link had been followed as root.
  EXPECT_EQ(summary, "{\"dpiRatio\":\"0.000000\",\"os\":{\"type\":\"mac\"}}\n");
}

}  // namespace
