// The install-location chooser over injected volume facts and an injected panel: no display.
#include "ui/install_location_chooser.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/files/file_utils.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/test_host.h"

namespace {

// The defaults describe a volume that passes the checks: local, fixed, writable and not
// case-sensitive. Tests fill the fields by position from the left, so {"/mnt/ro", "ext4",
// "/dev/sdd1", false, true} is read-only, and reordering the fields would change the meaning of
// every such list. An empty optional stands for a fact that cannot be had.
struct FakeVolume {
  std::string mountPoint;
  std::string type = "ext4";
  std::string source = "/dev/sda1";
  std::optional<bool> removable = false;
  std::optional<bool> readOnly = false;
  std::optional<bool> caseSensitive = false;
};

// Folders exist unless listed as missing or files; each lies on the volume with the longest
// mount point above it.
class FakeVolumeFacts : public platform::VolumeFactsProvider {
 public:
  // A bundle still counts as a folder here, so "/opt/Tool.app" is refused through IsFilePackage
  // and not through its kind.
  platform::PathKind KindOf(const std::string& path) const override {
    if (missing.count(path) != 0) return platform::PathKind::kMissing;
    if (files.count(path) != 0) return platform::PathKind::kOther;
    return unreadable.count(path) != 0 ? platform::PathKind::kUnreadable
                                       : platform::PathKind::kFolder;
  }
  bool IsFilePackage(const std::string& path) const override { return path.ends_with(".app"); }
  int FileSystemStatus(const std::string& path, platform::MountStatus& status) const override {
    // Set, this error answers for every path, even a missing one; the other facts keep working.
    if (statusError != 0) return statusError;
    // ENOENT is what makes findMountPoint go on to the parent.
    if (missing.count(path) != 0) return ENOENT;
    const FakeVolume* volume = VolumeOf(path);
    if (volume == nullptr) return ENOENT;
    status = {"8:1", volume->mountPoint, volume->type, volume->source};
    return 0;
  }
  std::optional<bool> IsRemovable(const platform::MountStatus& status) const override {
    // The result is not tested for null: volumes must keep its "/" entry, which holds every path.
    return VolumeOf(status.mountPoint)->removable;
  }
  std::optional<bool> IsReadOnly(const std::string& path) const override {
    return VolumeOf(path)->readOnly;
  }
  std::optional<bool> IsImmutable(const std::string& path) const override {
    return immutable.count(path) != 0;
  }
  std::optional<bool> IsCaseSensitive(const std::string& path) const override {
    return VolumeOf(path)->caseSensitive;
  }

  std::vector<FakeVolume> volumes;
  std::set<std::string> missing;
  std::set<std::string> files;
  std::set<std::string> unreadable;
  std::set<std::string> immutable;
  int statusError = 0;

 private:
  // The pointer goes into volumes and is good only until that vector changes.
  const FakeVolume* VolumeOf(const std::string& path) const {
    const FakeVolume* best = nullptr;
    for (const FakeVolume& volume : volumes) {
      const std::string& point = volume.mountPoint;
      // The added slash keeps "/mnt/csx" off the volume at "/mnt/cs".
      const bool holds = point == "/" || path == point || path.starts_with(point + "/");
      // For "/mnt/cs/apps" both "/" and "/mnt/cs" match, and the longer one wins whatever their
      // order in the vector.
      if (holds && (best == nullptr || point.size() > best->mountPoint.size())) best = &volume;
    }
    return best;
  }
};

class InstallLocationChooserTest : public ::testing::Test {
 protected:
  InstallLocationChooserTest() {
    EXPECT_TRUE(FileUtils::GetFolderPath(FOLDER_USER_HOME, home_));
    // One fixed disk for everything, and a removable one inside the home to show that the home
    // lifts the ban on removable disks.
    facts_.volumes = {{"/"}, {home_ + "/usb", "vfat", "/dev/sdb1", true}};
  }

  // The error number of `path`, "" when it is installable.
  std::string ErrorOf(const std::string& path) {
    std::string number;
    return delegate_.isInstallableFile(path, number) ? "" : number;
  }

  // The order of these members matters: delegate_ keeps a reference to facts_, so facts_ has to be
  // declared before it.
  file_test::ScopedTestHost host_;
  std::string home_;
  FakeVolumeFacts facts_;
  OVMOpenPanelDelegate delegate_{facts_};
};

// Each row expects the number of the first check that fails, so the table also pins the order of
// the checks in isInstallableFile.
TEST_F(InstallLocationChooserTest, ErrorNumbersFromTheVolumeFacts) {
  facts_.volumes.push_back({"/media/usb", "vfat", "/dev/sdc1", true});
  facts_.volumes.push_back({"/mnt/smb", "smbfs", "//server/share"});
  facts_.volumes.push_back({"/mnt/cifs", "cifs", "//server/share"});
  facts_.volumes.push_back({"/mnt/nfs", "nfs4", "server:/export"});
  facts_.volumes.push_back({"/mnt/ssh", "fuse.sshfs", "user@server:/"});
  facts_.volumes.push_back({"/mnt/ro", "ext4", "/dev/sdd1", false, true});
  // Only the removable fact is unknown, which is enough for "3" outside the home.
  facts_.volumes.push_back({"/mnt/unknown", "ext4", "/dev/sde1", std::nullopt});
  facts_.volumes.push_back({"/mnt/cs", "ext4", "/dev/sdf1", false, false, true});
  facts_.volumes.push_back({"/mnt/nocase", "ext4", "/dev/sdg1", false, false, std::nullopt});
  // Read-only inside the home: the movable check lets it through and the later one gives "6".
  facts_.volumes.push_back({home_ + "/ro", "ext4", "/dev/sdh1", false, true});
  facts_.missing = {"/opt/gone"};
  facts_.files = {"/opt/file"};
  facts_.unreadable = {"/opt/locked"};
  facts_.immutable = {"/opt/frozen"};
  struct Case {
    std::string path;
    const char* error;
  };
  const Case cases[] = {
      {"/", "1"},
      {"/mnt/cs", "5"},  // case comes before the mount point
      {"/opt/apps", ""},
      {"/mnt/smb/apps", "4"},
      {"/mnt/cifs/apps", "4"},
      {"/mnt/nfs/apps", "4"},
      {"/mnt/ssh/apps", "4"},
      {"/media/usb/apps", "3"},
      {home_ + "/usb/apps", ""},  // the same kind of disk inside the home
      {home_ + "/usb", "1"},
      {"/mnt/ro/apps", "3"},
      {home_ + "/ro/apps", "6"},
      {"/mnt/unknown/apps", "3"},
      {"/opt/frozen", "6"},
      {"/mnt/cs/apps", "5"},
      {"/mnt/nocase/apps", "7"},
      {"", "7"},
      {"/opt/gone", "7"},
      {"/opt/file", "7"},
      {"/opt/locked", "7"},
      {"/opt/Tool.app", "7"},
      // A name that only begins like the home is not inside it.
      {home_ + "x/usb", "3"},
  };
  // Volumes are looked up when ErrorOf runs, so adding this one after the table but before the
  // loop is early enough.
  facts_.volumes.push_back({home_ + "x/usb", "vfat", "/dev/sdi1", true});
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf(c.path), c.error) << c.path;
  }
  // Without the file-system status the volume cannot be placed: only the home is taken.
  facts_.statusError = EIO;
  // The share gave "4" above; without a status its type is unknown, and it falls to the movable
  // check.
  EXPECT_EQ(ErrorOf("/mnt/smb/apps"), "3");
  // The mount point cannot be found either, which does not count as being a volume root.
  EXPECT_EQ(ErrorOf(home_ + "/apps"), "");
}

// Both missing folders answer ENOENT, so the search takes two steps up from "/data/new/folder"
// before "/data" answers.
TEST_F(InstallLocationChooserTest, MountPointsOfFoldersStillToBeMade) {
  facts_.volumes.push_back({"/data"});
  facts_.missing = {"/data/new", "/data/new/folder"};
  std::string mountPoint;
  EXPECT_TRUE(delegate_.findMountPoint("/data/new/folder", mountPoint));
  EXPECT_EQ(mountPoint, "/data");
  // Starts as true so that the false below proves the call wrote it.
  bool root = true;
  EXPECT_TRUE(delegate_.isVolumeRoot("/data/new", root));
  EXPECT_FALSE(root);
  EXPECT_FALSE(delegate_.findMountPoint("relative/path", mountPoint));
  EXPECT_FALSE(delegate_.findMountPoint("", mountPoint));
  // EACCES is not an error the search climbs past, so it fails at once although "/" exists.
  facts_.statusError = EACCES;
  EXPECT_FALSE(delegate_.isVolumeRoot("/data", root));
}

TEST_F(InstallLocationChooserTest, BrowseKeepsTheChoiceAndWhyItCannotTakeAnInstallation) {
  file_test::TempFolder existing;
  std::vector<platform::FolderPanelOptions> shown;
  std::optional<platform::FolderChoice> answer;
  // The panel captures answer by reference, so each browseCall returns what the test set last; an
  // empty answer is a cancelled panel.
  BrowseObject browse(
      [&](const platform::FolderPanelOptions& options) {
        shown.push_back(options);
        return answer;
      },
      delegate_);

  browse.browseCall(existing.path());  // cancelled
  EXPECT_TRUE(browse.succeeded());
  EXPECT_EQ(browse.outInstallPath(), existing.path());
  EXPECT_EQ(browse.outDisplayPath(), existing.path());
  EXPECT_EQ(browse.outErrNumStr(), "0");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].startFolder, existing.path());
  // Bundles are neither listed nor taken.
  EXPECT_FALSE(shown[0].shouldShow("/opt/Tool.app"));
  EXPECT_FALSE(shown[0].isValid("/opt/Tool.app"));
  EXPECT_TRUE(shown[0].shouldShow("/opt/apps"));

  answer = platform::FolderChoice{"/media/usb/apps", "/media/usb/apps"};
  facts_.volumes.push_back({"/media/usb", "vfat", "/dev/sdc1", true});
  // The start folder does not exist, so the panel must open in the applications folder.
  browse.browseCall("/no/such/folder");
  EXPECT_FALSE(browse.succeeded());
  EXPECT_EQ(browse.outErrNumStr(), "3");
  EXPECT_EQ(browse.outInstallPath(), "/media/usb/apps");
  std::string applications;
  ASSERT_TRUE(FileUtils::GetFolderPath(FOLDER_APPLICATIONS, applications));
  EXPECT_EQ(shown[1].startFolder, applications);

  // The two spellings look alike but differ in bytes, an "e" with a combining accent against a
  // single character, so swapped or normalized paths would show.
  answer = platform::FolderChoice{home_ + "/Cafe\u0301", home_ + "/Caf\u00e9"};
  browse.browseCall(existing.path());
  // The refusal before this call must leave no trace.
  EXPECT_TRUE(browse.succeeded());
  EXPECT_EQ(browse.outErrNumStr(), "0");
  EXPECT_EQ(browse.outInstallPath(), home_ + "/Cafe\u0301");
  EXPECT_EQ(browse.outDisplayPath(), home_ + "/Caf\u00e9");
}

}  // namespace
