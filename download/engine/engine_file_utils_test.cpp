/*
 * Checks number parsing, the free-space decision and file operations, the last ones on real files
 * in a temporary folder. The space checks take a fake probe instead, so their results do not
 * depend on the machine's disk.
 */
#include "download/engine/engine_file_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/file_test_folder.h"

namespace dle {
namespace {

using file_test::ReadFile;
using file_test::WriteFile;

// The lambdas capture by value, so the probe stays valid after this function returns. In the cases
// below a quota result of 0 means no quota counts, 1 means the quota limits the room too, and -1
// leaves no room.
SpaceProbe FakeProbe(int quota, uint64_t quotaAvailable, uint64_t freeBytes) {
  return SpaceProbe{
      [=](const std::string&, uint64_t& available) {
        available = quotaAvailable;
        return quota;
      },
      [=](const std::string&, uint64_t& free) {
        free = freeBytes;
        return true;
      }};
}

TEST(EngineFileUtilsTest, NumbersAreReadStrictly) {
  const struct {
    const char* text;
    uint64_t value;
  } numbers[] = {{"123abc", 123}, {"  42", 42}, {"+7", 7}, {"a12", 0}, {"", 0}, {"-1", UINT64_MAX}};
  // Blanks and a plus sign in front are skipped, reading ends at the first non-digit, and "-1"
  // wraps round to the largest value.
  for (const auto& c : numbers) EXPECT_EQ(toNumber(c.text), c.value) << c.text;

  const struct {
    const char* text;
    size_t length;
    bool ok;
    uint64_t value;
  } digits[] = {{"2097152", 7, true, 2097152}, {"20a7", 4, false, 0}, {"", 0, true, 0},
                {"12", 3, false, 0},            {"99999999999999999999", 20, false, 0},
                {"18446744073709551615", 20, true, UINT64_MAX}};
  for (const auto& c : digits) {
    // Starting from 5 shows that a failed parse sets the value to 0 instead of leaving it alone.
    // Length 3 for "12" takes in the terminating null and so fails.
    uint64_t value = 5;
    EXPECT_EQ(parseDigits(c.text, c.length, value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  std::string text;
  EXPECT_TRUE(formatNumber(18446744073709551615ull, text));
  EXPECT_EQ(text, "18446744073709551615");
}

TEST(EngineFileUtilsTest, FreeSpaceAndQuotaDecideTheRoomLeft) {
  const struct {
    int quota;
    uint64_t quotaAvailable;
    uint64_t freeBytes;
    uint64_t needed;
    bool enough;
  } cases[] = {
      {0, 0, 100, 99, true},   {0, 0, 100, 100, false}, {0, 0, 0, 0, false},
      {1, 50, 100, 49, true},  {1, 50, 100, 50, false}, {1, 500, 100, 100, false},
      {-1, 0, 100, 1, false},
  };
  // The need must stay below the smaller of free space and quota: with 50 of quota and 100 free,
  // 49 fits and 50 does not.
  for (const auto& c : cases) {
    const SpaceProbe probe = FakeProbe(c.quota, c.quotaAvailable, c.freeBytes);
    EXPECT_EQ(hasEnoughFreeSpace("/tmp", c.needed, probe), c.enough) << c.quota << " " << c.needed;
    EXPECT_EQ(getFileErrorCode("/tmp", c.needed, probe), c.enough ? 10030 : 10020);
  }
}

TEST(EngineFileUtilsTest, FilesAreCreatedSizedRenamedAndDeleted) {
  file_test::TempFolder folder;
  const std::string path = folder / "f";
  int code = 0;
  ASSERT_TRUE(createLocalFile(path, code));
  ASSERT_TRUE(extendFileSize(path, code, 1 << 20));
  struct stat status = file_test::LinkStatus(path);
  EXPECT_EQ(status.st_size, 1 << 20);
  // The blocks are reserved, not left as a hole.
  EXPECT_GE(status.st_blocks * 512, 1 << 20);
  ASSERT_TRUE(extendFileSize(path, code, 10));
  EXPECT_EQ(file_test::LinkStatus(path).st_size, 10);

  WriteFile(folder / "g", "g");
  // The new name comes first. An existing file under that name is kept and the rename fails.
  EXPECT_FALSE(renameFile(folder / "g", path, code));
  EXPECT_EQ(ReadFile(folder / "g"), "g");
  EXPECT_TRUE(renameFile(folder / "h", path, code));
  EXPECT_FALSE(renameFile("", path, code));

  EXPECT_TRUE(deleteFile(folder / "missing", code));
  EXPECT_TRUE(deleteFile(folder / "h", code));
  EXPECT_FALSE(fileExists(folder / "h"));
  // Cleared so that -80 can come from the next call alone.
  code = 0;
  EXPECT_FALSE(deleteFile("", code));
  EXPECT_EQ(code, -80);

  // A path through a file is no valid path.
  EXPECT_FALSE(createLocalFile(folder / "g/x", code));
  EXPECT_EQ(code, 514);
  EXPECT_FALSE(extendFileSize(folder / "missing", code, 10));

  EXPECT_TRUE(createFolder(folder / "a/b/c", code));
  EXPECT_TRUE(folderExists(folder / "a/b/c"));
  EXPECT_TRUE(removeFolder(folder / "a", code));
  EXPECT_FALSE(folderExists(folder / "a"));

  EXPECT_TRUE(writeDataToFile(folder / "w", "data"));
  EXPECT_EQ(ReadFile(folder / "w"), "data");
  EXPECT_FALSE(writeDataToFile("", "data"));
}

TEST(EngineFileUtilsTest, PreSizingAFullVolumeReportsDiskFullAndLeavesNoFile) {
  // A small tmpfs is not available everywhere; /dev/full-like failure needs a real volume, so
  // ask for more than any volume holds.
  file_test::TempFolder folder;
  const std::string path = folder / "huge";
  int code = 0;
  ASSERT_TRUE(createLocalFile(path, code));
  EXPECT_FALSE(extendFileSize(path, code, 1ull << 60));
  // A file system may refuse such a size as too large for a file rather than as lack of space, so
  // either code is right.
  EXPECT_TRUE(code == 10020 || code == 10030) << code;
  EXPECT_FALSE(fileExists(path));
}

}  // namespace
}  // namespace dle
