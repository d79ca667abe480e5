/*
 * Builds AppleDouble files in memory, writes each to a temporary folder and compares what the
 * reader hands to its visitor. The failure cases take one valid file and change a few bytes at
 * known places, so each error can be traced to a single field.
 */
#include "foundation/archive/apple_double.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "foundation/archive/unzip_test_archive.h"
#include "platform/files/scoped_fd.h"

namespace {

// The Finder information starts at byte 50, behind the 26-byte header and two entries of 12. The
// attribute header follows 34 bytes later, at 84, with its count at 84 + 34.
constexpr size_t kAttributeCount = 118;  // in the attribute header behind the Finder information
// The first attribute entry begins right behind the count, with the value's offset; its length is
// four bytes further on.
constexpr size_t kFirstValueOffset = 120;

// Writes `bytes` to a file and reads its attributes back as "name=value" lines.
bool ReadAttributes(const std::string& bytes, std::vector<std::string>& found, std::string& error) {
  unzip_test::TempFolder temp;
  const std::string path = temp.path() + "/._file";
  unzip_test::WriteAll(path, bytes);
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return AppleDoubleReader::ForEachAttribute(
      fd.Get(),
      [&](const AppleDoubleAttribute& attribute) {
        // The size is written after the value, so that a value left out for its size still shows
        // how large it was.
        found.push_back(attribute.name + "=" +
                        std::string(attribute.value.begin(), attribute.value.end()) + "/" +
                        std::to_string(attribute.size));
        return true;
      },
      error);
}

TEST(AppleDoubleReaderTest, ReadsFinderInfoPackedAttributesAndResourceFork) {
  std::vector<std::string> found;
  std::string error;
  ASSERT_TRUE(ReadAttributes(unzip_test::AppleDouble("TEXT", {{"a.b", "1"}, {"c", "22"}}, "RF"),
                             found, error))
      << error;
  // The Finder information is always 32 bytes long, so four letters are followed by 28 zeros.
  EXPECT_EQ(std::vector<std::string>({"com.apple.FinderInfo=TEXT" + std::string(28, '\0') + "/32",
                                      "a.b=1/1", "c=22/2", "com.apple.ResourceFork=RF/2"}),
            found);
}

TEST(AppleDoubleReaderTest, ReadsEachAttributeOnceHoweverOftenItsEntryIsListed) {
  std::vector<std::string> found;
  std::string error;
  // The expected list has no Finder information, yets the attribute packed behind it is found, and
  // only once.
  ASSERT_TRUE(ReadAttributes(unzip_test::AppleDouble("", {{"k", "v"}}, "RF", 500), found, error))
      << error;
  EXPECT_EQ(std::vector<std::string>({"k=v/1", "com.apple.ResourceFork=RF/2"}), found);
}

TEST(AppleDoubleReaderTest, LeavesOutOversizedValues) {
  std::vector<std::string> found;
  std::string error;
  // One byte above the limit, the smallest size that is left out.
  const std::string large(kAppleDoubleMaxValueSize + 1, 'x');
  ASSERT_TRUE(ReadAttributes(unzip_test::AppleDouble("", {{"big", large}}, ""), found, error));
  EXPECT_EQ(std::vector<std::string>({"big=/65537"}), found);
}

TEST(AppleDoubleReaderTest, RefusesTablesThatPointOutsideTheFile) {
  const std::string valid = unzip_test::AppleDouble("", {{"k", "v"}}, "");
  struct Case {
    const char* label;
    // Where the bytes are written over the valid file; a truncateTo of 0 leaves the length alone.
    size_t at;
    std::string bytes;
    const char* error;
    size_t truncateTo = 0;
  };
  // Byte 34 is the length of the first table entry, here 65536. A cut at 30 leaves four bytes of
  // the table. The length of 256 in the last case exceeds the whole entry, and that sum is checked
  // before the value's place in the file.
  const std::vector<Case> cases = {
      {"wrong magic", 0, std::string("\x00\x05\x16\x08", 4), "not an AppleDouble file"},
      {"entry table cut short", 0, "", "entry table runs past the end of the file", 30},
      {"entry beyond the end", 34, std::string("\x00\x01\x00\x00", 4),
       "entry lies outside the file"},
      {"more attributes than the entry holds", kAttributeCount, std::string("\x00\x09", 2),
       "attribute table runs past its entry"},
      {"value beyond the end", kFirstValueOffset, std::string("\x7f\x00\x00\x00", 4),
       "attribute value lies outside the file"},
      {"values that overlap", kFirstValueOffset + 4, std::string("\x00\x00\x01\x00", 4),
       "attribute values overlap or run past their entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = valid;
    // Replaces as many bytes as it inserts, so all later offsets stay valid.
    bytes.replace(c.at, c.bytes.size(), c.bytes);
    if (c.truncateTo != 0) bytes.resize(c.truncateTo);
    std::vector<std::string> found;
    std::string error;
    EXPECT_FALSE(ReadAttributes(bytes, found, error));
    EXPECT_EQ(c.error, error);
  }
}

}  // namespace
