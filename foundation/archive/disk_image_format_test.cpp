/*
 * Tests the trailer encoding, the range arithmetic, the property list read, the layout check and a
 * complete write. Field positions are written as literal numbers and read with a separate helper,
 * so a moved field fails even if encoder and decoder still agree with each other. The read tests
 * build real files by appending an encoded trailer to a body, and the write test takes its
 * finished image apart again through that image's own trailer.
 */
#include "foundation/archive/disk_image_format.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/bundle/plist_io.h"
#include "platform/files/scoped_fd.h"
#include "tests/support/file_test_folder.h"

namespace {

using file_test::ReadFile;
using file_test::WriteFile;

// Reads 8 bytes. The cast matters where char is signed: a byte of 0x80 or above would otherwise be
// sign-extended and spoil the higher bits.
uint64_t BigEndianAt(const std::string& bytes, size_t at) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

std::string TrailerText(const DiskImageTrailer& trailer) {
  const auto bytes = EncodeDiskImageTrailer(trailer);
  return std::string(bytes.begin(), bytes.end());
}

TEST(DiskImageFormatTest, TrailerKeepsThePlatformLayout) {
  DiskImageTrailer trailer;
  trailer.dataForkLength = 1000;
  trailer.xmlOffset = 1000;
  // Five different bytes expose a wrong byte order, and the value needs more than 32 bits, so a
  // field written too narrow would lose the leading 01.
  trailer.xmlLength = 0x0102030405;
  const std::string bytes = TrailerText(trailer);
  ASSERT_EQ(512u, bytes.size());
  EXPECT_EQ("koly", bytes.substr(0, 4));
  EXPECT_EQ(1000u, BigEndianAt(bytes, 32));
  EXPECT_EQ(1000u, BigEndianAt(bytes, 216));
  EXPECT_EQ(0x0102030405u, BigEndianAt(bytes, 224));

  const DiskImageTrailer decoded = DecodeDiskImageTrailer(EncodeDiskImageTrailer(trailer));
  EXPECT_TRUE(decoded.hasSignature);
  EXPECT_EQ(trailer.xmlLength, decoded.xmlLength);
  EXPECT_EQ(trailer.dataForkLength, decoded.dataForkLength);

  std::array<uint8_t, kDiskImageTrailerSize> zeros{};
  EXPECT_FALSE(DecodeDiskImageTrailer(zeros).hasSignature);
}

TEST(DiskImageFormatTest, RangesNeverOverflow) {
  EXPECT_TRUE(IsRangeInside(0, 10, 10));
  // An empty range may sit exactly at the end, but not one byte past it.
  EXPECT_TRUE(IsRangeInside(10, 0, 10));
  EXPECT_FALSE(IsRangeInside(11, 0, 10));
  EXPECT_FALSE(IsRangeInside(5, 6, 10));
  EXPECT_FALSE(IsRangeInside(UINT64_MAX, 2, 10));
  EXPECT_FALSE(IsRangeInside(2, UINT64_MAX, 10));
  // The offset alone is in range here, with 1 byte left after it. A plain sum would wrap to 2 and
  // look fine.
  EXPECT_FALSE(IsRangeInside(UINT64_MAX - 1, 4, UINT64_MAX));
}

// A file of `body` followed by a trailer pointing at (offset, length).
class PropertyListReadTest : public ::testing::Test {
 protected:
  // Encoding adds a valid signature, but the fork length stays 0, so this covers the two read
  // functions and not the layout check.
  bool Read(const std::string& body, uint64_t offset, uint64_t length, std::string& text) {
    DiskImageTrailer trailer;
    trailer.xmlOffset = offset;
    trailer.xmlLength = length;
    const std::string path = temp_ / "image.dmg";
    WriteFile(path, body + TrailerText(trailer));
    const ScopedFd fd(open(path.c_str(), O_RDONLY));
    struct stat status {};
    fstat(fd.Get(), &status);
    // Filled from the file, so the offsets under test have passed through the trailer bytes.
    DiskImageTrailer read;
    return ReadDiskImageTrailer(fd.Get(), static_cast<uint64_t>(status.st_size), read) &&
           ReadDiskImagePropertyList(fd.Get(), static_cast<uint64_t>(status.st_size), read, text);
  }

  file_test::TempFolder temp_;
};

TEST_F(PropertyListReadTest, ReadsInsideTheFileOnly) {
  std::string text;
  EXPECT_TRUE(Read("xx<plist/>yy", 2, 8, text));
  EXPECT_EQ("<plist/>", text);
  // The text ends at its first NUL byte.
  EXPECT_TRUE(Read(std::string("ab\0cd", 5), 0, 5, text));
  EXPECT_EQ("ab", text);

  // The body below has 12 characters, which makes the file 524 bytes. The case fileSize - 2 with
  // length 3 therefore ends one byte past the end.
  const uint64_t fileSize = 12 + kDiskImageTrailerSize;
  struct Case {
    uint64_t offset;
    uint64_t length;
  };
  for (const Case& bad : {Case{fileSize + 1, 0}, Case{fileSize - 2, 3}, Case{UINT64_MAX, 2},
                          Case{2, UINT64_MAX}, Case{UINT64_MAX - 1, 4}}) {
    SCOPED_TRACE(std::to_string(bad.offset) + "+" + std::to_string(bad.length));
    // A marker value, set again for each case, that shows a refused read does not touch the
    // output.
    text = "unchanged";
    EXPECT_FALSE(Read("xx<plist/>yy", bad.offset, bad.length, text));
    EXPECT_EQ("unchanged", text);
  }
}

TEST_F(PropertyListReadTest, CapsTheListSize) {
  // One byte more than the cap. Both ranges below lie inside the file, so only the cap can refuse
  // the first, and the second has exactly the largest permitted length.
  const std::string big(kMaxDiskImagePropertyListSize + 1, 'x');
  std::string text;
  EXPECT_FALSE(Read(big, 0, big.size(), text));
  EXPECT_TRUE(Read(big, 1, big.size() - 1, text));
  EXPECT_EQ(big.size() - 1, text.size());
}

TEST(DiskImageFormatTest, LayoutCheckTable) {
  // Leaves bytes 0 to 999 for fork and list, with the trailer from 1000 on.
  constexpr uint64_t kFile = 1000 + kDiskImageTrailerSize;
  struct Case {
    const char* name;
    bool signature;
    uint64_t forkOffset, forkLength, xmlOffset, xmlLength;
    bool valid;
  };
  // The sound row fills the body exactly: 900 + 100 = 1000. A list of 101 bytes reaches one byte
  // into the trailer, and 900 + (UINT64_MAX - 899) wraps to 0, which an unguarded sum would
  // accept.
  const Case cases[] = {
      {"sound", true, 0, 900, 900, 100, true},
      {"no signature", false, 0, 900, 900, 100, false},
      {"fork not at 0", true, 10, 890, 900, 100, false},
      {"empty fork", true, 0, 0, 0, 100, false},
      {"list inside fork", true, 0, 900, 899, 100, false},
      {"list into trailer", true, 0, 900, 900, 101, false},
      {"fork into trailer", true, 0, 1001, 1001, 0, false},
      {"wrapping length", true, 0, 900, 900, UINT64_MAX - 899, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskImageTrailer trailer{c.signature, c.forkOffset, c.forkLength, c.xmlOffset, c.xmlLength};
    std::string reason;
    EXPECT_EQ(c.valid, CheckDiskImageLayout(trailer, kFile, reason));
    // Every refusal has to give a reason, and a pass has to leave the string empty.
    EXPECT_EQ(c.valid, reason.empty());
  }
}

TEST(DiskImageFormatTest, WritesForkListAndTrailer) {
  file_test::TempFolder temp;
  WriteFile(temp / "fork.zip", "ZIPDATA");
  platform::PlistValue properties;
  properties.set("ProductDetails", platform::PlistValue::String("e30="));
  std::string error;
  ASSERT_TRUE(WriteDiskImage(temp / "out.dmg", temp / "fork.zip", properties, error)) << error;

  const std::string image = ReadFile(temp / "out.dmg");
  // Asserted because the code below steps back a whole trailer from the end. Strictly greater
  // means that a list lies between the 7 fork bytes and the trailer.
  ASSERT_GT(image.size(), 7 + kDiskImageTrailerSize);
  EXPECT_EQ("ZIPDATA", image.substr(0, 7));
  std::array<uint8_t, kDiskImageTrailerSize> bytes{};
  std::copy(image.end() - kDiskImageTrailerSize, image.end(), bytes.begin());
  const DiskImageTrailer trailer = DecodeDiskImageTrailer(bytes);
  std::string reason;
  EXPECT_TRUE(CheckDiskImageLayout(trailer, image.size(), reason)) << reason;
  EXPECT_EQ(7u, trailer.dataForkLength);
  platform::PlistValue read;
  // Cuts the list out at the decoded position, so this fails if the recorded offsets and the
  // written content disagree.
  ASSERT_TRUE(
      platform::ReadPropertyList(image.substr(trailer.xmlOffset, trailer.xmlLength), read, error));
  EXPECT_EQ(properties, read);

  // The missing fork is noticed after the temporary file for other.dmg has been created, so this
  // takes the cleanup path. The folder then holds just fork.zip and out.dmg.
  EXPECT_FALSE(WriteDiskImage(temp / "other.dmg", temp / "missing.zip", properties, error));
  EXPECT_FALSE(std::filesystem::exists(temp / "other.dmg"));
  // No temporary file is left behind.
  EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(temp.path()),
                             std::filesystem::directory_iterator()));
}

}  // namespace
