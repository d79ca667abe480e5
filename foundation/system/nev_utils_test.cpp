/*
 * Checks the temporary-folder tests against folders and files made with chosen modes, and compares
 * the installer lines they log word for word. One group lets the probe folder succeed, another
 * blocks it so that the permission texts decide, and a third leaves the paths missing or empty.
 * The last test uses the machine's real /tmp. The recorded lines live in one list for the whole
 * process, so the fixture and the case loop clear it before they count.
 */
#include "foundation/system/nev_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/system/nev_utils_log_recorder.h"
#include "tests/support/file_test_folder.h"

namespace {

using file_test::MakeFolder;
using file_test::WriteFile;
using nev_test::InstallerLines;
using nev_test::InstallerMessages;
using Messages = std::vector<std::string>;

// Both prefixes end just before the mode, so a test appends the decimal number it expects.
const std::string kPrivateLine =
    "Inside getPrivateTmpDirectoryPermission. Permission of /private/tmp is ";
const std::string kTmpLine = "Inside getTmpDirectoryPermission. Permission of /tmp is ";

class TmpFolderChecksTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallerLines().clear(); }

  // A folder with the given mode; chmod, so the umask does not take bits away.
  std::string Folder(const std::string& name, mode_t mode) {
    const std::string path = temp_ / name;
    MakeFolder(path, mode);
    return path;
  }
  // A file where the temporary folder should be: nothing can be made inside it.
  std::string Blocker(const std::string& name, mode_t mode) {
    const std::string path = temp_ / name;
    WriteFile(path, "");
    // WriteFile is given no mode, so the wanted bits are set afterwards.
    chmod(path.c_str(), mode);
    return path;
  }
  // Takes the two paths directly, without the system lookup, so a test can pair any name with any
  // folder behind it.
  TmpFolderChecks Checks(std::string tmp, std::string privateTmp) {
    return TmpFolderChecks({std::move(tmp), std::move(privateTmp)}, nev_test::kRecordingEntry);
  }

  file_test::TempFolder temp_;
};

// Once the probe folder is made, no permissions are read, which is why the log stays empty.
TEST_F(TmpFolderChecksTest, WritableFolderIsAccessibleAndKeepsItsProbe) {
  const std::string tmp = Folder("tmp", 01777);
  EXPECT_TRUE(Checks(tmp, tmp).isTmpAccessible());
  EXPECT_TRUE(InstallerLines().empty());

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(tmp)) {
    names.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(names.size(), 1u);
  // A GUID in text form has 32 hex digits and 4 hyphens, 36 characters in all.
  EXPECT_EQ(names[0].size(), 36u);
  EXPECT_TRUE(std::filesystem::is_empty(tmp + "/" + names[0]));
}

// The tmpMode goes to a plain file that blocks the probe, the privateMode to a real folder. The
// messages are the complete log of one call, in order.
struct FallbackCase {
  const char* label;
  mode_t tmpMode;
  mode_t privateMode;
  bool accessible;
  Messages messages;
};

// Nothing can be made inside a plain file, not even by root, so the outcome depends on the modes
// alone.
TEST_F(TmpFolderChecksTest, UncreatableFolderFallsBackToThePermissionTexts) {
  // The modes show up in decimal: 0755 is 493, 0777 is 511, 0700 is 448 and 01777 is 1023. The
  // third case fails because 511 lacks the 512 of the sticky bit, the fourth because 448 is no
  // healthy value for the name.
  const FallbackCase cases[] = {
      {"link and sticky folder", 0755, 01777, true, {kPrivateLine + "1023", kTmpLine + "493"}},
      {"sticky folder itself", 01777, 01777, true, {kPrivateLine + "1023", kTmpLine + "1023"}},
      {"no sticky bit",
       0755,
       0777,
       false,
       {kPrivateLine + "511", kTmpLine + "493",
        "Inside isTmpAccessible. /tmp(493) & /private/tmp(511) are inaccessible on the machine"}},
      {"odd /tmp",
       0700,
       01777,
       false,
       {kPrivateLine + "1023", kTmpLine + "448",
        "Inside isTmpAccessible. /tmp(448) & /private/tmp(1023) are inaccessible on the "
        "machine"}},
  };
  for (const FallbackCase& test : cases) {
    InstallerLines().clear();
    // The index of the case keeps the names apart, as all cases share one temporary folder.
    const std::string name = std::to_string(&test - cases);
    const TmpFolderChecks checks =
        Checks(Blocker("tmp" + name, test.tmpMode), Folder("private" + name, test.privateMode));
    EXPECT_EQ(checks.isTmpAccessible(), test.accessible) << test.label;
    EXPECT_EQ(InstallerMessages(), test.messages) << test.label;
  }
  // Each round clears the list, so these are the lines of the last case only: two modes and the
  // verdict, all at info level.
  for (const nev_test::InstallerLine& line : InstallerLines()) {
    EXPECT_EQ(line.level, 30);
    EXPECT_EQ(line.module, "NEVB");
    EXPECT_EQ(line.category, "NEVUtils");
    EXPECT_EQ(line.tag, "");
  }
}

// Missing items and empty paths fail with different messages, and neither kind of failure changes
// the caller's text.
TEST_F(TmpFolderChecksTest, UnreadablePermissionsAreLoggedAndNeverMatch) {
  std::string text = "kept";
  const TmpFolderChecks missing = Checks(temp_ / "gone", temp_ / "gone too");
  EXPECT_FALSE(missing.getPrivateTmpDirectoryPermission(text));
  EXPECT_FALSE(missing.getTmpDirectoryPermission(text));
  EXPECT_EQ(text, "kept");
  // This call adds the last three lines: one error from each getter, then the verdict with two
  // empty texts.
  EXPECT_FALSE(Checks("", "").isTmpAccessible());
  EXPECT_EQ(InstallerMessages(),
            (Messages{
                "Inside getPrivateTmpDirectoryPermission. Error in fetching privateTmp permission",
                "Inside getTmpDirectoryPermission. Error in fetching tmp permission",
                "Inside getPrivateTmpDirectoryPermission. Error in fetching privateTmp path",
                "Inside getTmpDirectoryPermission. Error in fetching tmp path",
                "Inside isTmpAccessible. /tmp() & /private/tmp() are inaccessible on the machine",
            }));
  EXPECT_EQ(InstallerLines()[0].level, 50);
  EXPECT_EQ(InstallerLines()[3].level, 50);
  EXPECT_EQ(InstallerLines()[4].level, 30);
}

TEST_F(TmpFolderChecksTest, LinkShowsItsOwnBitsNotItsTargets) {
  const std::string target = Folder("private", 01777);
  const std::string link = temp_ / "tmp";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  struct stat status {};
  // The mode of a link differs between systems, so the expected value is read from the link
  // instead of being written out.
  ASSERT_EQ(lstat(link.c_str(), &status), 0);

  std::string text;
  ASSERT_TRUE(Checks(link, target).getTmpDirectoryPermission(text));
  EXPECT_EQ(text, std::to_string(status.st_mode & 07777));
  ASSERT_TRUE(Checks(link, target).getPrivateTmpDirectoryPermission(text));
  EXPECT_EQ(text, "1023");
}

// The real /tmp may be a link or a folder with unusual bits, so the expected path and mode are
// worked out on the spot.
TEST(NEVUtilsTest, SystemFoldersAreTmpAndTheFolderBehindIt) {
  const TmpFolderLocations locations = SystemTmpFolderLocations();
  EXPECT_EQ(locations.tmp, "/tmp");
  char resolved[PATH_MAX];
  ASSERT_NE(realpath("/tmp", resolved), nullptr);
  EXPECT_EQ(locations.privateTmp, resolved);

  struct stat status {};
  ASSERT_EQ(lstat("/tmp", &status), 0);
  std::string text;
  // No log entry is passed, and the default one drops its lines.
  ASSERT_TRUE(NEVUtils::getTmpDirectoryPermission(text));
  EXPECT_EQ(text, std::to_string(status.st_mode & 07777));
}

}  // namespace
