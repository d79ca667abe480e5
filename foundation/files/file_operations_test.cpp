/*
 * Exercises the file operations on real files in a temporary folder and checks what is on disk
 * afterwards, with the recorded log as a second witness. The fixture sets up an outside folder
 * whose file "victim" holds "precious"; tests lay links to it, run an operation and read the file
 * back to show that nothing was changed through the link. Cases that need a second user skip
 * themselves unless run as root. Within a test the calls often build on each other, so their order
 * matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/files/file_utils.h"
#include "foundation/logging/logger.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/recording_log_target.h"

namespace {

using file_test::IsLink;
using file_test::kOtherGid;
using file_test::kOtherUid;
using file_test::LinkStatus;
using file_test::ReadFile;
using file_test::WriteFile;

class FileOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_));
    outside_ = temp_ / "outside";
    file_test::MakeFolder(outside_);
    WriteFile(outside_ + "/victim", "precious");
  }
  void TearDown() override { tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_); }

  // A folder owned by another user holding the link "planted" to the outside folder, as a
  // user could leave for a root process. Needs root.
  std::string UserFolderWithPlantedLink() {
    const std::string user = temp_ / "user";
    file_test::MakeUserFolder(user);
    // EXPECT is used because the fatal ASSERT macros work only in functions that return void, and
    // this one returns a string.
    EXPECT_EQ(0, symlink(outside_.c_str(), (user + "/planted").c_str()));
    // lchown changes the link itself; chown would follow it and give away the outside folder
    // instead.
    EXPECT_EQ(0, lchown((user + "/planted").c_str(), kOtherUid, kOtherGid));
    return user;
  }

  file_test::TempFolder temp_;
  // Filled in SetUp, before any test body uses it, with the path of the folder that links point
  // to.
  std::string outside_;
  testing_support::RecordingLogTarget target_{"FilesTest"};
  tarvo::Logger logger_{"FilesTest"};
};

TEST_F(FileOperationsTest, DeleteFile) {
  const std::string file = temp_ / "file";
  WriteFile(file, "x");
  EXPECT_TRUE(FileUtils::DeleteFile(file));
  EXPECT_FALSE(FileUtils::PathExists(file));
  EXPECT_TRUE(FileUtils::DeleteFile(temp_ / "missing"));

  // The existence test follows links: a dangling one counts as nothing and stays.
  const std::string dangling = temp_ / "dangling";
  ASSERT_EQ(0, symlink("/nonexistent", dangling.c_str()));
  EXPECT_TRUE(FileUtils::DeleteFile(dangling));
  EXPECT_TRUE(IsLink(dangling));

  // A link to a file is removed as a link.
  const std::string link = temp_ / "link";
  ASSERT_EQ(0, symlink((outside_ + "/victim").c_str(), link.c_str()));
  EXPECT_TRUE(FileUtils::DeleteFile(link));
  EXPECT_FALSE(IsLink(link));
  EXPECT_EQ("precious", ReadFile(outside_ + "/victim"));

  // Only an empty folder goes.
  file_test::MakeFolder(temp_ / "full/sub");
  // "full" still holds "sub", so its removal fails; "sub" itself is empty and can go in the next
  // call.
  EXPECT_FALSE(FileUtils::DeleteFile(temp_ / "full"));
  EXPECT_TRUE(FileUtils::DeleteFile(temp_ / "full/sub"));
}

TEST_F(FileOperationsTest, DeleteDirectoryWithoutRecursion) {
  file_test::MakeFolder(temp_ / "empty");
  WriteFile(temp_ / "plain", "x");
  file_test::MakeFolder(temp_ / "one");
  WriteFile(temp_ / "one/entry", "x");
  EXPECT_TRUE(DeleteDirectory(temp_ / "empty", false, &logger_, true, true));
  // A plain file has no entries to protect, so the non-recursive delete removes it as well.
  EXPECT_TRUE(DeleteDirectory(temp_ / "plain", false, &logger_, true, true));
  EXPECT_FALSE(DeleteDirectory(temp_ / "one", false, &logger_, true, true));
  EXPECT_TRUE(FileUtils::PathExists(temp_ / "one/entry"));
  // "/" binds tighter than "+", so temp_ / "empty" is formed first and then joined to the text on
  // both sides.
  EXPECT_TRUE(target_.Contains("Successfully deleted directory from path: " + temp_ / "empty" +
                               ". Recursive: 0"));
  // An empty path is turned down at once, even with recursion allowed.
  EXPECT_FALSE(DeleteDirectory("", true, &logger_, true, true));
}

TEST_F(FileOperationsTest, RecursiveDeleteRemovesLinksNotWhatTheyPointTo) {
  const std::string tree = temp_ / "tree";
  file_test::MakeFolder(tree + "/a/b");
  WriteFile(tree + "/a/b/file", "x");
  // The link lies inside the tree that is deleted. A removal that followed it would empty the
  // outside folder, which the read of "victim" below would show.
  ASSERT_EQ(0, symlink(outside_.c_str(), (tree + "/a/to-outside").c_str()));
  ASSERT_TRUE(DeleteDirectory(tree, true, &logger_, true, true));
  EXPECT_FALSE(FileUtils::PathExists(tree));
  EXPECT_EQ("precious", ReadFile(outside_ + "/victim"));
  EXPECT_TRUE(target_.Contains("Successfully deleted directory from path: " + tree +
                               ". Recursive: 1"));

  // Unlike DeleteFile, which reports success for a missing path, deleting a missing directory is a
  // failure with a logged reason.
  EXPECT_FALSE(DeleteDirectory(temp_ / "missing", true, &logger_, false, true));
  EXPECT_TRUE(target_.Contains("Failed to remove file. Error: No such file or directory"));
}

TEST_F(FileOperationsTest, RootWritesAndDeletesNothingThroughAPlantedLink) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root to act in a user's folder";
  const std::string user = UserFolderWithPlantedLink();
  // The last name is an ordinary file; the link is a folder on the way to it. A check of the last
  // name alone would therefore notice nothing.
  const std::string throughLink = user + "/planted/victim";

  EXPECT_FALSE(DeleteDirectory(throughLink, true, &logger_, true, true));
  EXPECT_FALSE(FileUtils::DeleteFile(throughLink));
  EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath(throughLink, "owned", nullptr, true));
  // The source is missing while overwrite is on, so this also shows that the destination is not
  // deleted ahead of a copy that cannot happen.
  EXPECT_FALSE(FileUtils::CopyFile(temp_ / "missing", throughLink, true));
  WriteFile(temp_ / "source", "owned");
  EXPECT_FALSE(FileUtils::CopyFile(temp_ / "source", user + "/planted/new", false));
  // The source lies behind the link here. Were it followed, "victim" would move out of the outside
  // folder into the user's.
  EXPECT_FALSE(FileUtils::RenameDirectory(throughLink, user + "/taken"));
  EXPECT_FALSE(FileUtils::CreateDirectoryPath(user + "/planted/made", true));

  // Checked after the whole series, so a single call that got through the link would show up here
  // or in the three lines that follow.
  EXPECT_EQ("precious", ReadFile(outside_ + "/victim"));
  EXPECT_FALSE(FileUtils::PathExists(outside_ + "/new"));
  EXPECT_FALSE(FileUtils::PathExists(outside_ + "/made"));
  EXPECT_FALSE(FileUtils::PathExists(user + "/taken"));

  // The link itself can be deleted, with or without a final "/": that changes only the user's
  // folder.
  EXPECT_TRUE(DeleteDirectory(user + "/planted/", true, &logger_, true, true));
  EXPECT_FALSE(IsLink(user + "/planted"));
  EXPECT_EQ("precious", ReadFile(outside_ + "/victim"));
}

TEST_F(FileOperationsTest, LinksInFoldersOnlyRootCanChangeAreFollowed) {
  const std::string link = temp_ / "trusted";
  ASSERT_EQ(0, symlink(outside_.c_str(), link.c_str()));
  // The counterpart to the planted link: this one belongs to the user running the test and lies in
  // that user's own folder, so the write goes through it.
  EXPECT_TRUE(FileUtils::CreateFileWithContentAtPath(link + "/new", "via link", nullptr, true));
  EXPECT_EQ("via link", ReadFile(outside_ + "/new"));
  // Without allow-links a linked folder on the way is refused anyway.
  EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath(link + "/other", "x", nullptr, false));
  EXPECT_FALSE(FileUtils::PathExists(outside_ + "/other"));
}

TEST_F(FileOperationsTest, CheckSymbolicLinkTable) {
  const std::string linkedFolder = temp_ / "linked";
  ASSERT_EQ(0, symlink(outside_.c_str(), linkedFolder.c_str()));
  const std::string inLinked = linkedFolder + "/victim";
  struct Case {
    std::string path;
    bool walkUp;
    int expected;
  };
  // The flag matters only for links above the last name: "linked/victim" gives kNoSymbolicLink
  // without walkUp and kParentIsSymbolicLink with it. The "deeper/missing" case shows that parts
  // which do not exist are stepped over until the link is reached.
  const std::vector<Case> cases = {
      {linkedFolder, false, kPathIsSymbolicLink},
      {linkedFolder, true, kPathIsSymbolicLink},
      {inLinked, false, kNoSymbolicLink},
      {inLinked, true, kParentIsSymbolicLink},
      {linkedFolder + "/deeper/missing", true, kParentIsSymbolicLink},
      {outside_ + "/victim", true, kNoSymbolicLink},

      {"/var/lib/x", true, kNoSymbolicLink},  // "/var" and above are not tested
      {"relative/name", true, kNoSymbolicLink},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, CheckSymbolicLink(c.path, c.walkUp)) << c.path;
}

// Above, the link sits in a folder of /tmp, which others can change; a link whose folders only
// root can change, like "/home" -> "/var/home", is followed by the walk and so is no refusal.
TEST_F(FileOperationsTest, LinksOnlyRootCanChangeAreNoRefusal) {
  // Not every system has /bin as a link, so the test runs only where it is one and belongs to
  // root.
  if (!IsLink("/bin") || LinkStatus("/bin").st_uid != 0) GTEST_SKIP() << "needs a root link /bin";
  // The file need not exist: the walk goes up to "/bin", finds a link only root can change and
  // carries on to the top.
  EXPECT_EQ(kNoSymbolicLink, CheckSymbolicLink("/bin/zov-no-such-file", true));
  // The exception for such links holds for parents only; a link that is itself the path is
  // reported whoever owns it.
  EXPECT_EQ(kPathIsSymbolicLink, CheckSymbolicLink("/bin", true));
}

TEST_F(FileOperationsTest, CreateFileWithContentReplacesALinkAtThePath) {
  const std::string target = temp_ / "config";
  ASSERT_EQ(0, symlink((outside_ + "/victim").c_str(), target.c_str()));
  // The length 11 counts the zero byte: 3 for "new", 1 for the zero and 7 for "content". Without
  // it the string would end after "new", and a write that stops at a zero byte would go unnoticed.
  ASSERT_TRUE(FileUtils::CreateFileWithContentAtPath(target, std::string("new\0content", 11)));
  EXPECT_FALSE(IsLink(target));
  EXPECT_EQ(std::string("new\0content", 11), ReadFile(target));
  EXPECT_EQ("precious", ReadFile(outside_ + "/victim"));

  // With links allowed the link is replaced too: the write is a rename onto the name.
  ASSERT_EQ(0, unlink(target.c_str()));
  ASSERT_EQ(0, symlink((outside_ + "/victim").c_str(), target.c_str()));
  ASSERT_TRUE(FileUtils::CreateFileWithContentAtPath(target, "again", nullptr, true));
  EXPECT_EQ("precious", ReadFile(outside_ + "/victim"));
  EXPECT_EQ("again", ReadFile(target));

  EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath("", "x"));
  // Missing parent folders are not made for a write, unlike in CopyFile.
  EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath(temp_ / "no/such/folder/file", "x"));
  file_test::MakeFolder(temp_ / "a-folder");
  // A file cannot be renamed over a folder, so this fails at the last step, when the temporary
  // file already exists. That makes it the case that tests the cleanup checked below.
  EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath(temp_ / "a-folder", "x"));
  // Nothing temporary is left behind.
  std::vector<std::string> leftovers;
  FileUtils::GetFilesWithExtension(temp_.path(), "tmp", leftovers, true);
  EXPECT_TRUE(leftovers.empty());
}

TEST_F(FileOperationsTest, RenameDirectory) {
  file_test::MakeFolder(temp_ / "old");
  EXPECT_TRUE(FileUtils::RenameDirectory(temp_ / "old", temp_ / "new", &logger_));
  EXPECT_TRUE(FileUtils::PathExists(temp_ / "new"));
  // "old" is gone after the first rename, so the second fails with error 2, ENOENT, whose number
  // and text both stand in the message.
  EXPECT_FALSE(FileUtils::RenameDirectory(temp_ / "old", temp_ / "newer", &logger_));
  EXPECT_TRUE(target_.Contains("Failed to rename Error code (2:No such file or directory) the directory from " +
                               temp_ / "old" + " to " + temp_ / "newer" + "."));
}

TEST_F(FileOperationsTest, CopyFileKeepsModeAndAttributesAndMakesTheFolder) {
  const std::string source = temp_ / "source";
  WriteFile(source, "content");
  // 0640 differs from the 0644 that a usual umask of 022 would give, so a copy that does not carry
  // the mode over is noticed.
  ASSERT_EQ(0, chmod(source.c_str(), 0640));
  ASSERT_EQ(0, setxattr(source.c_str(), "user.origin", "zov", 3, 0));
  const std::string destination = temp_ / "made/on/the/way/copy";
  ASSERT_TRUE(FileUtils::CopyFile(source, destination, false, &logger_));
  EXPECT_EQ("content", ReadFile(destination));
  EXPECT_EQ(0640u, LinkStatus(destination).st_mode & 07777);
  EXPECT_EQ("zov", file_test::GetAttribute(destination, "user.origin"));

  // An existing destination stays unless overwriting is asked for.
  WriteFile(source, "changed");
  // The source has changed by now, so the old text in the destination proves that the refused copy
  // did not touch it.
  EXPECT_FALSE(FileUtils::CopyFile(source, destination, false, &logger_));
  EXPECT_TRUE(target_.Contains("Error Failed to copy src file '" + source + "' to dst file '" +
                               destination + "'."));
  EXPECT_EQ("content", ReadFile(destination));
  EXPECT_TRUE(FileUtils::CopyFile(source, destination, true, &logger_));
  EXPECT_EQ("changed", ReadFile(destination));

  // A link is copied as a link.
  const std::string link = temp_ / "link";
  // No "victim" exists beside this link, so the copy can succeed only if the link is never
  // followed.
  ASSERT_EQ(0, symlink("victim", link.c_str()));
  ASSERT_TRUE(FileUtils::CopyFile(link, temp_ / "link-copy", false));
  EXPECT_TRUE(IsLink(temp_ / "link-copy"));
}

TEST_F(FileOperationsTest, CopyFileDropsSetIdBitsOfAnotherOwner) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root to give the file away";
  const std::string source = temp_ / "program";
  WriteFile(source, "#!/bin/sh\n");
  ASSERT_EQ(0, chown(source.c_str(), kOtherUid, kOtherGid));
  // The mode is set after the owner because Linux clears the set-ID bits of an executable when its
  // owner changes.
  ASSERT_EQ(0, chmod(source.c_str(), 06755));
  ASSERT_TRUE(FileUtils::CopyFile(source, temp_ / "copy", false));
  EXPECT_EQ(0u, LinkStatus(temp_ / "copy").st_uid);
  // 06755 is set-user-ID 04000 plus set-group-ID 02000 plus 0755. The copy belongs to root, so
  // keeping the first two would turn another user's program into one that runs with root's rights.
  EXPECT_EQ(0755u, LinkStatus(temp_ / "copy").st_mode & 07777);
}

TEST_F(FileOperationsTest, CopyFolderWithDittoKeepsModesLinksAttributesAndOwners) {
  const std::string source = temp_ / "Orvane.app";
  file_test::MakeFolder(source + "/Contents/MacOS", 0755);
  WriteFile(source + "/Contents/MacOS/Orvane", "binary");
  ASSERT_EQ(0, chmod((source + "/Contents/MacOS/Orvane").c_str(), 0751));
  ASSERT_EQ(0, symlink("MacOS/Orvane", (source + "/Contents/current").c_str()));
  ASSERT_EQ(0, setxattr((source + "/Contents/MacOS/Orvane").c_str(), "user.kept", "1", 1, 0));
  ASSERT_EQ(0, setxattr((source + "/Contents/MacOS/Orvane").c_str(), "user.com.apple.quarantine",
                        "q", 1, 0));
  // Set once the content is in place. 0750 differs from the 0755 asked for above, so the check
  // below shows that folder modes are copied too.
  ASSERT_EQ(0, chmod((source + "/Contents").c_str(), 0750));
  if (file_test::RunningAsRoot()) {
    ASSERT_EQ(0, chown((source + "/Contents/MacOS/Orvane").c_str(), kOtherUid, kOtherGid));
  }

  // Merges into an existing destination, replacing its files.
  const std::string destination = temp_ / "copy/Orvane.app";
  // The destination already has an older "Orvane" and an "extra" that the source lacks: the first
  // must be replaced and the second must stay.
  file_test::MakeFolder(destination + "/Contents/MacOS");
  WriteFile(destination + "/Contents/MacOS/Orvane", "old");
  WriteFile(destination + "/Contents/extra", "stays");
  ASSERT_TRUE(FileUtils::CopyFolderWithDitto(source, destination));

  const std::string copied = destination + "/Contents/MacOS/Orvane";
  EXPECT_EQ("binary", ReadFile(copied));
  EXPECT_EQ(0751u, LinkStatus(copied).st_mode & 07777);
  EXPECT_EQ("1", file_test::GetAttribute(copied, "user.kept"));
  // The helper's empty answer stands for an attribute that is not there, while "user.kept" on the
  // same file came along.
  EXPECT_EQ("", file_test::GetAttribute(copied, "user.com.apple.quarantine"));
  EXPECT_TRUE(IsLink(destination + "/Contents/current"));
  EXPECT_EQ(0750u, LinkStatus(destination + "/Contents").st_mode & 07777);
  EXPECT_EQ("stays", ReadFile(destination + "/Contents/extra"));
  if (file_test::RunningAsRoot()) {
    EXPECT_EQ(kOtherUid, LinkStatus(copied).st_uid);
  }

  // A file as source is refused before the destination is made, so "x" must not exist afterwards.
  EXPECT_FALSE(FileUtils::CopyFolderWithDitto(source + "/Contents/MacOS/Orvane", temp_ / "x"));
  EXPECT_FALSE(FileUtils::PathExists(temp_ / "x"));
  EXPECT_FALSE(FileUtils::CopyFolderWithDitto(temp_ / "missing", temp_ / "x"));
}

TEST_F(FileOperationsTest, DittoDoesNotCopyThroughAPlantedLink) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root to act in a user's folder";
  const std::string user = UserFolderWithPlantedLink();
  const std::string source = temp_ / "source";
  // The source has a real folder under the name that is a link in the destination. A merge that
  // took the link for an existing folder would write "overwritten" into the outside "victim".
  file_test::MakeFolder(source + "/planted");
  WriteFile(source + "/planted/victim", "overwritten");
  EXPECT_FALSE(FileUtils::CopyFolderWithDitto(source, user));
  EXPECT_EQ("precious", ReadFile(outside_ + "/victim"));
}

TEST_F(FileOperationsTest, ReadFileContentDecodesOtherEncodings) {
  struct Case {
    const char* what;
    std::string bytes;
    bool result;
    std::string text;
  };
  // The UTF-16 inputs need their length of 6, two bytes of mark and two for each letter, as the
  // zero bytes would end them early. In windows-1252 the byte E9 is é, C3 A9 in UTF-8, and 80 is
  // the euro sign, E2 82 AC; the byte 81 has no character there, so decoding fails.
  const std::vector<Case> cases = {
      {"utf-8", "gr\xC3\xBC\xC3\x9F", true, "gr\xC3\xBC\xC3\x9F"},
      {"utf-16 with its mark", std::string("\xFF\xFEh\0i\0", 6), true, "hi"},
      {"utf-16 big-endian", std::string("\xFE\xFF\0h\0i", 6), true, "hi"},
      {"windows-1252", "caf\xE9 \x80", true, "caf\xC3\xA9 \xE2\x82\xAC"},
      {"byte without a character", "bad \x81", false, ""},
      {"empty", "", true, ""},
  };
  for (const Case& c : cases) {
    WriteFile(temp_ / "text", c.bytes);
    // A preset value shows both rules: an empty file succeeds and clears the text, while a failed
    // read leaves it alone.
    std::string text = "unchanged";
    EXPECT_EQ(c.result, FileUtils::ReadFileContent(temp_ / "text", text)) << c.what;
    EXPECT_EQ(c.result ? c.text : "unchanged", text) << c.what;
  }
  std::string text;
  EXPECT_FALSE(FileUtils::ReadFileContent(temp_ / "missing", text));
  // A folder can be opened for reading but has no content to read, so it has to come back as a
  // failure.
  EXPECT_FALSE(FileUtils::ReadFileContent(temp_.path(), text));
  // A FIFO without a writer and an endless device neither hang the caller nor fill its memory.
  ASSERT_EQ(0, mkfifo((temp_ / "fifo").c_str(), 0600));
  EXPECT_FALSE(FileUtils::ReadFileContent(temp_ / "fifo", text));
  EXPECT_FALSE(FileUtils::ReadFileContent("/dev/zero", text));
}

TEST_F(FileOperationsTest, GetFilesWithExtension) {
  const std::string root = temp_ / "tree";
  file_test::MakeFolder(root + "/sub/deeper");
  for (const char* name : {"a.xml", ".xml", "b.txt", "sub/c.xml", "sub/.xml", "sub/deeper/d.xml"}) {
    WriteFile(root + "/" + name, "x");
  }
  // A folder whose name ends in the extension: the flat search leaves it out, the recursive one
  // lists it.
  file_test::MakeFolder(root + "/folder.xml");

  // The entry already in the vector must survive, since results are appended.
  std::vector<std::string> flat = {"kept"};
  EXPECT_TRUE(FileUtils::GetFilesWithExtension(root, "xml", flat, false));
  // ".xml" is missing because the name is nothing but the extension, and "folder.xml" because
  // folders are skipped without recursion.
  EXPECT_EQ((std::vector<std::string>{"kept", root + "/a.xml"}), flat);

  std::vector<std::string> dotted, deep;
  // The final "/" of the folder and the dot of the extension must neither be doubled in the path
  // nor spoil the match.
  FileUtils::GetFilesWithExtension(root + "/", ".xml", dotted, false);
  EXPECT_EQ((std::vector<std::string>{root + "/a.xml"}), dotted);
  FileUtils::GetFilesWithExtension(root, ".xml", deep, true);
  // "sub/.xml" is listed though the top-level ".xml" is not, because the length test sees the path
  // relative to the root. The comparison is ordered, so each folder's entries must come sorted,
  // with a subfolder's content in its place.
  EXPECT_EQ((std::vector<std::string>{root + "/a.xml", root + "/folder.xml", root + "/sub/.xml",
                                      root + "/sub/c.xml", root + "/sub/deeper/d.xml"}),
            deep);

  std::vector<std::string> none;
  // A missing folder is not an error but a search without results.
  EXPECT_TRUE(FileUtils::GetFilesWithExtension(temp_ / "missing", "xml", none, true));
  EXPECT_TRUE(none.empty());
}

}  // namespace
