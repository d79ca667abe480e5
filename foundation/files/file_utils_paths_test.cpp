/*
 * Tests the path-text helpers with tables of cases and the file queries against real entries in a
 * temporary folder. Output variables start with, or still hold, a value other than the expected
 * one, so a call that fails to write them shows up.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "foundation/files/file_utils.h"
#include "tests/support/file_test_folder.h"

namespace {

TEST(FilePathTextTest, AppendPathComponent) {
  struct Case {
    std::string path, component, expected;
    bool result;
  };
  const std::vector<Case> cases = {
      {"a", "b", "a/b", true},     {"a/", "/b", "a/b", true},   {"a", "//", "a/", true},
      {"/x", "//y/z", "/x/y/z", true}, {"", "b", "", false},   {"a", "", "a", false},
  };
  // The path is checked after refused calls too: an empty path or component must leave it as it
  // was.
  for (const Case& c : cases) {
    std::string path = c.path;
    EXPECT_EQ(c.result, FileUtils::AppendPathComponent(path, c.component)) << c.path << c.component;
    EXPECT_EQ(c.expected, path) << c.path << " + " << c.component;
  }
}

TEST(FilePathTextTest, ParentFolderFileNameAndExtension) {
  // The cases cover trailing slashes, a bare name, the root and doubled slashes.
  const std::vector<std::pair<std::string, std::string>> parents = {
      {"/a/b", "/a"}, {"/a/b/", "/a"}, {"b", "."}, {"/", "/"}, {"/a", "/"}, {"a//b//", "a"}};
  for (const auto& [path, parent] : parents) {
    std::string text = path;
    EXPECT_TRUE(FileUtils::GetParentFolderPath(text));
    EXPECT_EQ(parent, text) << path;
  }
  std::string empty;
  EXPECT_FALSE(FileUtils::GetParentFolderPath(empty));

  const std::vector<std::pair<std::string, std::string>> names = {
      {"/a/b.txt", "b.txt"}, {"/a/b/", ""}, {"plain", "kept"}};
  for (const auto& [path, expected] : names) {
    // "kept" shows whether the call wrote at all: "/a/b/" must replace it with an empty name,
    // "plain" must leave it.
    std::string name = "kept";
    EXPECT_TRUE(FileUtils::GetFileName(path, name));
    EXPECT_EQ(expected, name) << path;
  }

  EXPECT_EQ("NEV.trace", ReplaceFileExtension("NEV.log", ".trace"));
  EXPECT_EQ("/logs/NEV", ReplaceFileExtension("/logs/NEV.log", ""));
  EXPECT_EQ("/a.x", ReplaceFileExtension("/a.d/file", ".x"));  // the dot of a folder
  EXPECT_EQ("/a/file.x", ReplaceFileExtension("/a/file", ".x"));
}

TEST(FileQueryTest, ExistenceSizeAndPermissions) {
  file_test::TempFolder temp;
  const std::string file = temp / "file";
  file_test::WriteFile(file, "12345");
  const std::string sticky = temp / "sticky";
  // The sticky bit lies above the usual nine permission bits, so it shows that the text includes
  // those higher bits.
  file_test::MakeFolder(sticky, 01777);
  const std::string dangling = temp / "dangling";
  ASSERT_EQ(0, symlink("/nonexistent/target", dangling.c_str()));

  // Starts as true so that the false expected for a plain file must come from the call.
  bool isFolder = true;
  EXPECT_TRUE(FileUtils::PathExistsWithFolderFlag(file, isFolder));
  EXPECT_FALSE(isFolder);
  EXPECT_TRUE(FileUtils::PathExistsWithFolderFlag(sticky, isFolder));
  EXPECT_TRUE(isFolder);
  EXPECT_FALSE(FileUtils::PathExistsWithFolderFlag(dangling, isFolder));  // links are followed
  EXPECT_FALSE(isFolder);
  EXPECT_FALSE(FileUtils::PathExists(dangling));

  uint64_t size = 99;
  EXPECT_TRUE(FileUtils::GetFileSize(file, size));
  EXPECT_EQ(5u, size);
  // `size` still holds 5 from the call before, so the zero below proves that a failure resets it.
  EXPECT_FALSE(FileUtils::GetFileSize(temp / "missing", size));
  EXPECT_EQ(0u, size);

  std::string text;
  EXPECT_TRUE(FileUtils::GetPosixPermissionsString(sticky, text));
  // Octal 01777 is 512 + 511 in decimal.
  EXPECT_EQ("1023", text);
  // chmod ignores the umask, so the mode is exactly 0755: 448 + 40 + 5 = 493.
  ASSERT_EQ(0, chmod(file.c_str(), 0755));
  EXPECT_TRUE(FileUtils::GetPosixPermissionsString(file, text));
  EXPECT_EQ("493", text);
  EXPECT_TRUE(FileUtils::GetPosixPermissionsString(dangling, text));  // the link's own bits
  // Linux reports mode 0777 for symbolic links, which is 511.
  EXPECT_EQ("511", text);
  EXPECT_FALSE(FileUtils::GetPosixPermissionsString("", text));

  bool caseSensitive = false;
  EXPECT_FALSE(FileUtils::IsVolumeCaseSensitive(temp.path(), caseSensitive));

  EXPECT_EQ(file, FileUtils::FindExistingAncestor(file));
  // Neither "x" nor anything below it exists, so the climb passes three missing levels.
  EXPECT_EQ(temp.path(), FileUtils::FindExistingAncestor(temp / "x/y/z"));
  EXPECT_EQ("", FileUtils::FindExistingAncestor(""));
}

}  // namespace
