/*
 * Exercises the path, file, time and descriptor helpers against real files in temporary folders.
 * Path functions are run from tables of input and expected text, while the file tests prepare and
 * inspect the disk through separate support helpers. Time is fixed by a replacement clock and time
 * zone. Outputs often start as "kept", which shows whether a call left them alone or appended to
 * them.
 */
#include "identity/infra/file_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "identity/infra/clock.h"
#include "tests/support/file_test_folder.h"

namespace zelvo::kor::internal {
namespace {

using file_test::TempFolder;

// Reads through the support library, so a fault in the ReadFile under test cannot hide one in
// WriteFile or CopyFile.
std::string Content(const std::string& path) { return file_test::ReadFile(path); }
void Put(const std::string& path, const std::string& text) { file_test::WriteFile(path, text); }

TEST(KorFileUtilsTest, PathOperations) {
  struct Case {
    const char* name;
    std::string path;
    // A plain function pointer is enough because the lambdas below capture nothing; their fixed
    // arguments are written inside them.
    bool (*operation)(std::string&);
    std::string expected;
  };
  auto append = [](std::string& p) { return AppendPathComponent(p, "c.log"); };
  auto remove = [](std::string& p) { return RemoveLastPathComponent(p); };
  auto replace = [](std::string& p) { return ReplacePathExtension(p, "trace"); };
  auto extend = [](std::string& p) { return AppendPathExtension(p, "log"); };
  auto strip = [](std::string& p) { return RemovePathExtension(p); };
  const Case cases[] = {
      {"append", "/a/b", append, "/a/b/c.log"},
      {"append to trailing slash", "/a/b//", append, "/a/b/c.log"},
      {"append to empty", "", append, "c.log"},
      {"append to root", "/", append, "/c.log"},
      {"remove", "/a/b/c", remove, "/a/b"},
      {"remove below root", "/a", remove, "/"},
      {"remove bare", "a", remove, ""},
      {"remove trailing slash", "a/b/", remove, "a"},
      {"replace", "/l/KORClientDefault.log", replace, "/l/KORClientDefault.trace"},
      {"replace without extension", "/l/name", replace, "/l/name.trace"},
      {"extend", "/l/name/", extend, "/l/name.log"},
      {"strip", "/a.b/c.tar.gz", strip, "/a.b/c.tar"},
      {"strip only the last component", "/a.b/c", strip, "/a.b/c"},
      {"strip a hidden name", "/a/.profile", strip, "/a/.profile"},
  };
  for (const Case& test : cases) {
    std::string path = test.path;
    EXPECT_TRUE(test.operation(path)) << test.name;
    EXPECT_EQ(test.expected, path) << test.name;
  }
  // Neither text has a last component that could take an extension.
  for (const std::string& refused : {std::string(), std::string("/")}) {
    std::string path = refused;
    EXPECT_FALSE(AppendPathExtension(path, "log")) << refused;
  }
  std::string path = "/a/b";
  EXPECT_FALSE(AppendPathExtension(path, "x/y"));
  // The byte 0xff never occurs in valid UTF-8.
  EXPECT_FALSE(AppendPathExtension(path, "\xff"));
  EXPECT_EQ("/a/b", path);
}

TEST(KorFileUtilsTest, ExtensionAndNameQueries) {
  std::string extension = "kept";
  ASSERT_TRUE(GetPathExtension("/a.b/c", extension));
  EXPECT_EQ("b/c", extension);  // the dot may be anywhere in the path
  // A dot at the very end is still a dot: the query succeeds with an empty extension, unlike
  // "name", which has none.
  ASSERT_TRUE(GetPathExtension("name.", extension));
  EXPECT_EQ("", extension);
  extension = "kept";
  EXPECT_FALSE(GetPathExtension("name", extension));
  EXPECT_FALSE(GetPathExtension("", extension));
  EXPECT_EQ("kept", extension);

  const std::pair<const char*, const char*> names[] = {
      {"/a/b.log", "b.log"}, {"/a/b/", "b"}, {"/", "/"}, {"", "."}, {"b", "b"}};
  for (const auto& [pathText, name] : names) {
    std::string out = "kept";
    ASSERT_TRUE(GetFileNameFromPath(pathText, out));
    EXPECT_EQ(name, out) << pathText;
  }
  EXPECT_TRUE(IsBareFileName("b.log"));
  EXPECT_FALSE(IsBareFileName("a/b.log"));
  // The slash at the end is lost in the last component, so the two texts differ and the name does
  // not count as bare.
  EXPECT_FALSE(IsBareFileName("b.log/"));
}

class FixedClock : public WallClock {
 public:
  std::chrono::system_clock::time_point Now() const override {
    // This instant is 2024-03-05 14:07:09.042 in UTC.
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(1709647629042));
  }
};

TEST(KorFileUtilsTest, TimestampedFileName) {
  // In POSIX zone texts the sign counts westward, so "CET-1" is one hour ahead of UTC, without
  // daylight saving. The expected hour is therefore 15, which also proves that local time is used.
  setenv("TZ", "CET-1", 1);
  tzset();
  const FixedClock clock;
  // Declared after the clock it refers to, so the override ends before the clock does.
  const ScopedWallClockOverride installed(clock);
  std::string text;
  ASSERT_TRUE(GetTimestampText(text));
  EXPECT_EQ("2024-03-05 15-07-09-042", text);
  std::string path = "/logs/KORClient_x.log";
  ASSERT_TRUE(AddTimestampToFileName(path));
  EXPECT_EQ("/logs/KORClient_x 2024-03-05 15-07-09-042.log", path);
  // The zone belongs to the whole process, so it is taken back for the tests that follow.
  unsetenv("TZ");
  tzset();
}

TEST(KorFileUtilsTest, CopyReadWriteAndDelete) {
  const TempFolder folder;
  // The copy works in chunks of 4096 bytes: the sizes cover no data, exactly one chunk, and one
  // chunk with 904 bytes left over.
  for (size_t size : {size_t{0}, size_t{4096}, size_t{5000}}) {
    const std::string source = folder / ("source" + std::to_string(size));
    const std::string copy = folder / ("copy" + std::to_string(size));
    Put(source, std::string(size, 'z'));
    ASSERT_TRUE(CopyFile(source, copy));
    EXPECT_EQ(std::string(size, 'z'), Content(copy));
    std::string text = "x";
    ASSERT_TRUE(ReadFile(copy, text));
    EXPECT_EQ(size + 1, text.size());  // appended, not replaced
  }
  EXPECT_FALSE(CopyFile(folder / "missing", folder / "never"));
  // The source is opened first, so a missing one must not leave an empty destination behind.
  EXPECT_FALSE(FileExists(folder / "never"));

  ASSERT_TRUE(WriteFile(folder / "written", "content"));
  struct stat status {};
  ASSERT_EQ(0, stat((folder / "written").c_str(), &status));
  // The mask keeps the permission bits only; st_mode also carries the file type.
  EXPECT_EQ(0600u, status.st_mode & 0777);
  // The file is created, but never the folders above it.
  EXPECT_FALSE(WriteFile(folder / "no/such/folder", "x"));

  int64_t size = -1;
  ASSERT_TRUE(GetFileSize(folder / "written", size));
  EXPECT_EQ(7, size);
  EXPECT_TRUE(FileExists(folder / "written"));
  EXPECT_FALSE(DirectoryExists(folder / "written"));
  EXPECT_TRUE(DeleteFile(folder / "written"));
  EXPECT_FALSE(GetFileSize(folder / "written", size));
  // Still the 7 bytes of "content": a failed query does not touch the output.
  EXPECT_EQ(7, size);
  EXPECT_TRUE(CreateDirectory(folder / "x/y"));
  EXPECT_TRUE(DirectoryExists(folder / "x/y"));
}

TEST(KorFileUtilsTest, LinksAreNeverFollowedAtTheirName) {
  const TempFolder folder;
  Put(folder / "target", "secret");
  ASSERT_EQ(0, symlink((folder / "target").c_str(), (folder / "link").c_str()));
  std::string text;
  EXPECT_FALSE(ReadFile(folder / "link", text));
  // The open itself fails on the link, before anything could be emptied, which is why the target
  // still holds its text at the end.
  EXPECT_FALSE(WriteFile(folder / "link", "overwritten"));
  // Here the link is the destination, and it leads back to the source.
  EXPECT_FALSE(CopyFile(folder / "target", folder / "link"));
  EXPECT_EQ("secret", Content(folder / "target"));
}

TEST(KorFileUtilsTest, ListFilesInFolderListsRegularFilesOnly) {
  const TempFolder folder;
  Put(folder / "a.log", "a");
  Put(folder / "b.log", "b");
  file_test::MakeFolder(folder / "sub");
  ASSERT_EQ(0, symlink((folder / "a.log").c_str(), (folder / "link.log").c_str()));
  std::vector<std::string> names = {"kept"};
  ListFilesInFolder(folder.path(), names);
  // The folder is read in no fixed order, so the names are sorted before they are compared. "kept"
  // shows that the function appends to the list.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"a.log", "b.log", "kept"}), names);
  std::vector<std::string> none;
  // A folder that cannot be opened gives no error, just no names.
  ListFilesInFolder(folder / "missing", none);
  EXPECT_TRUE(none.empty());
}

TEST(KorFileUtilsTest, EnvironmentAndTmpFile) {
  std::string value = "kept";
  unsetenv("KOR_TEST_UNSET");
  EXPECT_FALSE(GetEnvironmentVariable("KOR_TEST_UNSET", value));
  EXPECT_EQ("kept", value);
  // Set but empty differs from unset: the call succeeds and replaces the old value.
  setenv("KOR_TEST_EMPTY", "", 1);
  EXPECT_TRUE(GetEnvironmentVariable("KOR_TEST_EMPTY", value));
  EXPECT_EQ("", value);

  const TempFolder folder;
  // The slash is needed because the function joins folder and name without adding one.
  const std::string tmp = folder.path() + "/";
  std::string line = "kept";
  EXPECT_FALSE(ReadFirstLineFromTmpFile("KOR_ENVIRONMENT", line, tmp));
  Put(folder / "KOR_ENVIRONMENT", "STAGE\nDEV");
  ASSERT_TRUE(ReadFirstLineFromTmpFile("KOR_ENVIRONMENT", line, tmp));
  EXPECT_EQ("STAGE", line);
  Put(folder / "EMPTY", "");
  // An empty file is a success with an empty line, not a failure like the missing file above.
  ASSERT_TRUE(ReadFirstLineFromTmpFile("EMPTY", line, tmp));
  EXPECT_EQ("", line);
  ASSERT_EQ(0, symlink((folder / "KOR_ENVIRONMENT").c_str(), (folder / "LINKED").c_str()));
  EXPECT_FALSE(ReadFirstLineFromTmpFile("LINKED", line, tmp));
}

TEST(KorFileUtilsTest, TmpFileOfAnotherUserIsNotRead) {
  // Only root may give a file to another user. Root can also open that file afterwards, so the
  // refusal below comes from the owner check and not from the file's permissions.
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root to give a file away";
  const TempFolder folder;
  Put(folder / "KOR_ENVIRONMENT", "DEV\n");
  ASSERT_EQ(0, chown((folder / "KOR_ENVIRONMENT").c_str(), file_test::kOtherUid,
                     file_test::kOtherGid));
  std::string line = "kept";
  EXPECT_FALSE(ReadFirstLineFromTmpFile("KOR_ENVIRONMENT", line, folder.path() + "/"));
  EXPECT_EQ("kept", line);
}

TEST(KorFileUtilsTest, FileDescriptorClose) {
  FileDescriptor none;
  EXPECT_TRUE(none.Close());
  // A duplicate is closed, so the standard input of the test process stays open.
  FileDescriptor held(dup(0));
  ASSERT_GE(held.Get(), 0);
  EXPECT_TRUE(held.Close());
  // A successful close forgets the number, so the destructor does not close it a second time.
  EXPECT_EQ(-1, held.Get());
}

}  // namespace
}  // namespace zelvo::kor::internal
