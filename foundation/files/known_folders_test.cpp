/*
 * Checks which path each folder id gives, which folders a lookup creates, and who owns them with
 * which mode. One fixture runs lookups by id against a system root and a home in a temporary
 * folder, and takes the expected owner from the test host, so its checks fit both root and an
 * ordinary user. The other fixture creates folders directly in a temporary folder and records the
 * log. Tests that give folders to another user need root and skip themselves otherwise.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/files/file_utils.h"
#include "foundation/logging/logger.h"
#include "platform/session/console_user.h"
#include "platform/settings/running_bundle.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/recording_log_target.h"
#include "tests/support/test_host.h"

namespace {

using file_test::kOtherGid;
using file_test::kOtherUid;
using file_test::LinkStatus;

// A system root and a console user's home in a temporary folder. As root, the console user is
// another user who owns the home; otherwise it is the test's own user.
class KnownFoldersTest : public ::testing::Test {
 protected:
  // Packs the result and the path into one string. A failed lookup that leaves its argument alone
  // reads "false:unchanged"; one that wrote to it first would show the written text instead.
  static std::string Lookup(unsigned id) {
    std::string path = "unchanged";
    return FileUtils::GetFolderPath(static_cast<FolderId>(id), path) ? path : "false:" + path;
  }

  // Has to stay the first member, as the ones below are initialised from it.
  const file_test::ScopedTestHost host_{file_test::ScopedTestHost::HomeOwner::kOtherUserWhenRoot};
  const std::string root_ = host_.root();
  const std::string home_ = host_.home();
  const uid_t uid_ = host_.uid();
  const gid_t gid_ = host_.gid();
};

TEST_F(KnownFoldersTest, EveryIdAgainstItsBases) {
  const std::string r = root_;
  const std::string h = home_;
  const std::string as = "/Library/Application Support";
  // Paths are compared as text, not by the folder they lead to, so the trailing slashes and the
  // "/../" of id 17 are part of what callers can expect.
  const std::vector<std::pair<unsigned, std::string>> table = {
      {0, r + "/Applications"},
      {2, r + as},
      {3, r + as},
      {9, h},
      {10, h},
      {11, h + "/Documents"},
      {13, h + as},
      {14, r + "/Users/Shared"},
      {16, r + "/Applications/Utilities"},
      {17, r + as + "/../LaunchAgents/"},
      {18, "/tmp"},
      {21, r + as + "/Zelvo"},
      {22, r + as + "/Zelvo"},
      {23, r + as + "/Zelvo"},
      {24, h + as + "/Zelvo"},
      {25, r + "/Users/Shared/Zelvo"},
      {26, r + as + "/Zelvo/Tarvo"},
      {27, h + as + "/Zelvo/Tarvo"},
      {28, r + "/Users/Shared/Zelvo/Tarvo"},
      {29, r + "/Applications/Utilities/Zelvo Application Manager/"},
      {30, r + as + "/Zelvo/Tarvo/Nurax"},
      {31, h + as + "/Zelvo/Tarvo/Nurax"},
      {32, r + as + "/Zelvo/ZelvoApplicationManager/QRMRefs"},
      {33, r + as + "/Zelvo/ZDCRefs"},
      {34, r + as + "/Zelvo/ZDCRefs"},
      {35, r + as + "/Zelvo/Zelvo Desktop Common"},
      {36, r + as + "/Zelvo/Zelvo Desktop Common"},
      {37, r + "/Applications/Utilities/Zelvo Orvane/"},
      {38, r + "/Applications/Utilities/Zelvo Orvane/"},
      {39, r + "/Library/Preferences"},
      {40, h + "/Library/Preferences"},
      {41, h + "/Library/Logs"},
      {42, r + "/Library"},
      {43, h + "/Library"},
      {44, h + "/Desktop"},
      {45, h + "/Downloads"},
  };
  for (const auto& [id, expected] : table) EXPECT_EQ(expected, Lookup(id)) << "id " << id;
  // The ids up to 15 are the gaps inside the table; 46 is the first one past its end. Both kinds
  // must fail in the same way.
  for (unsigned id : {1u, 4u, 5u, 6u, 7u, 8u, 12u, 15u, 46u, 47u, 1000u}) {
    EXPECT_EQ("false:unchanged", Lookup(id)) << "id " << id;
  }
}

TEST_F(KnownFoldersTest, BaseFoldersAreMadeAndTheUsersBelongToTheConsoleUser) {
  // Called only for the folders that the lookups create. Id 13 comes before 41, so the user's
  // Library is first made on behalf of Application Support and must still end up with 0700, not
  // 0755.
  for (unsigned id : {0u, 2u, 11u, 13u, 14u, 41u, 42u, 44u, 45u}) Lookup(id);
  for (const char* local : {"/Applications", "/Library/Application Support", "/Users"}) {
    const struct stat status = LinkStatus(root_ + local);
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << local;
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky, so a stray special bit would fail the test too.
    EXPECT_EQ(0755u, status.st_mode & 07777) << local;
  }
  struct Expected {
    const char* folder;
    mode_t mode;
  };
  for (const Expected& e : {Expected{"/Documents", 0700}, Expected{"/Library", 0700},
                            Expected{"/Library/Application Support", 0755},
                            Expected{"/Library/Logs", 0700}, Expected{"/Desktop", 0700},
                            Expected{"/Downloads", 0700}}) {
    const struct stat status = LinkStatus(home_ + e.folder);
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << e.folder;
    EXPECT_EQ(uid_, status.st_uid) << e.folder;
    EXPECT_EQ(gid_, status.st_gid) << e.folder;
    EXPECT_EQ(e.mode, status.st_mode & 07777) << e.folder;
  }
}

TEST_F(KnownFoldersTest, UserLogsFailWhenTheLibraryCannotBeMade) {
  // The mkdir for Library reports that the name exists, which is accepted; the one for Logs then
  // fails because its parent is a file. The lookup must not hand out a path in that case.
  file_test::WriteFile(home_ + "/Library", "a file where the folder belongs");
  EXPECT_EQ("false:unchanged", Lookup(FOLDER_USER_LOGS));
}

TEST_F(KnownFoldersTest, WithoutAConsoleUserTheConsoleHomeIsTheOwnHome) {
  // With no user to ask, the console home lookup falls through to the branch for the user's home,
  // so both ids must give the home of the effective user.
  platform::SetConsoleUserForTesting(std::nullopt);
  const std::string own = Lookup(FOLDER_USER_HOME);
  EXPECT_EQ(platform::HomeFolderOfUser(geteuid()), own);
  EXPECT_EQ(own, Lookup(FOLDER_CONSOLE_USER_HOME));
}

TEST_F(KnownFoldersTest, OwnBundleOfAPlainExecutable) {
  // The test program does not run from a bundle, so its executable stands in for one, and the
  // parent is the text before the last slash: "/x/y/test" gives "/x/y".
  const std::string executable = platform::RunningExecutablePath();
  EXPECT_EQ(executable, Lookup(FOLDER_OWN_BUNDLE));
  EXPECT_EQ(executable.substr(0, executable.rfind('/')), Lookup(FOLDER_OWN_BUNDLE_PARENT));
}

TEST_F(KnownFoldersTest, UserSupportFoldersAreMadeForTheConsoleUser) {
  std::string path;
  // Asked for the inner folder first: the folder made on the way is the user's as well.
  ASSERT_TRUE(FileUtils::GetOrCreateFolderPath(FOLDER_USER_Tarvo, path, true));
  EXPECT_EQ(home_ + "/Library/Application Support/Zelvo/Tarvo", path);
  // The second entry is the Zelvo folder above the one asked for.
  for (const std::string& folder : {path, path.substr(0, path.rfind('/'))}) {
    const struct stat status = LinkStatus(folder);
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << folder;
    EXPECT_EQ(uid_, status.st_uid) << folder;
    EXPECT_EQ(gid_, status.st_gid) << folder;
    EXPECT_EQ(0755u, status.st_mode & 07777) << folder;
  }
  // An existing folder is left as it is.
  ASSERT_EQ(0, chmod(path.c_str(), 0700));
  // 0700 differs from the 0755 used on creation, so a second call that set the mode again would be
  // noticed.
  EXPECT_TRUE(FileUtils::GetOrCreateFolderPath(FOLDER_USER_Tarvo, path, true));
  EXPECT_EQ(0700u, LinkStatus(path).st_mode & 07777);
}

TEST_F(KnownFoldersTest, OtherFoldersTakeTheOwnerOfTheirNearestParent) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root to give folders away";
  const std::string support = root_ + "/Library/Application Support";
  // Support is the nearest folder that exists; Zelvo and Tarvo below it are both missing, so both
  // must take their owner from it.
  file_test::MakeUserFolder(support);
  std::string path;
  ASSERT_TRUE(FileUtils::GetOrCreateFolderPath(FOLDER_LOCAL_Tarvo, path, true));
  for (const std::string& folder : {support + "/Zelvo", support + "/Zelvo/Tarvo"}) {
    const struct stat status = LinkStatus(folder);
    EXPECT_EQ(kOtherUid, status.st_uid) << folder;
    EXPECT_EQ(kOtherGid, status.st_gid) << folder;
    EXPECT_EQ(0775u, status.st_mode & 07777) << folder;
  }
  // Without the flag the process keeps the folder.
  ASSERT_TRUE(FileUtils::GetOrCreateFolderPath(FOLDER_ZDC_REFS, path, false));
  // The test runs as root here, so uid 0 means that the folder still belongs to the process.
  EXPECT_EQ(0u, LinkStatus(path).st_uid);
}

// Needs no test host, because these tests name their paths themselves and look up no folder id.
class CreateDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_)); }
  void TearDown() override { tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_); }

  file_test::TempFolder temp_;
  testing_support::RecordingLogTarget target_{"FilesTest"};
  tarvo::Logger logger_{"FilesTest"};
};

TEST_F(CreateDirectoryTest, InheritsOwnerAndLogsIt) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root to give folders away";
  const std::string parent = temp_ / "user";
  // The parent has 0700 while the new folders are expected to have 0775: the owner is inherited,
  // the mode is not.
  file_test::MakeUserFolder(parent, 0700);
  const std::string path = parent + "/a/b";
  ASSERT_TRUE(FileUtils::CreateDirectoryWithAttributes(path, &logger_, true));
  for (const std::string& folder : {parent + "/a", path}) {
    EXPECT_EQ(kOtherUid, LinkStatus(folder).st_uid) << folder;
    EXPECT_EQ(0775u, LinkStatus(folder).st_mode & 07777) << folder;
  }
  EXPECT_TRUE(target_.Contains(" shouldSetPermission is true, parent folder found  =  " + parent + " "));
  // The number is written out as text and has to agree with kOtherUid and kOtherGid.
  EXPECT_TRUE(target_.Contains("shouldSetPermission is true,owner =12345,group =12345"));
  EXPECT_EQ("FileUtils", target_.Records().front().subTag);
  // An existing folder counts as made.
  EXPECT_TRUE(FileUtils::CreateDirectoryPath(path, true, &logger_));
}

TEST_F(CreateDirectoryTest, AnAncestorThatIsALinkGivesNoOwnerButTheMode) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root to give folders away";
  const std::string target = temp_ / "user";
  file_test::MakeUserFolder(target);
  const std::string link = temp_ / "link";
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  ASSERT_TRUE(FileUtils::CreateDirectoryWithAttributes(link + "/new", &logger_, true));
  // The ancestor found is the link itself (it exists), which gives no owner.
  EXPECT_EQ(0u, LinkStatus(target + "/new").st_uid);
  // Mode and owner are handled apart: 0775 applies even though no owner was found and root keeps
  // the folder.
  EXPECT_EQ(0775u, LinkStatus(target + "/new").st_mode & 07777);
  EXPECT_FALSE(target_.Contains("owner ="));
}

TEST_F(CreateDirectoryTest, FailureIsLogged) {
  const std::string file = temp_ / "file";
  file_test::WriteFile(file, "x");
  // The parent is a plain file, so creating a folder below it fails for root as well.
  EXPECT_FALSE(FileUtils::CreateDirectoryWithAttributes(file + "/sub", &logger_, false));
  EXPECT_TRUE(target_.Contains("Failed to create directory at path ex " + file + "/sub "));
  EXPECT_EQ(50, target_.Records().back().level);
  // Something already exists at this path, but it is a file. Only an existing folder counts as
  // made.
  EXPECT_FALSE(FileUtils::CreateDirectoryPath(file, false));
}

}  // namespace
