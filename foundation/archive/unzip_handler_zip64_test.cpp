/*
 * Checks that entries are found and extracted when their sizes and offsets sit in zip64 fields,
 * including offsets too large for 32 bits. One test walks a sparse archive and extracts what lies
 * behind the hole; the other extracts the same entry whole and damaged, and compares what is left
 * on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/archive/unzip_handler.h"
#include "foundation/archive/unzip_test_support.h"

namespace unzip_test {
namespace {

// The 64-bit type keeps 5 * kGiB = 5368709120 from overflowing an int.
constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST_F(UnzipHandlerTest, ReachesEntriesPastFourGibibytesInASparseArchive) {
  // A stored entry said to hold 5 GiB (a hole in the file), then two entries behind it.
  Zip64Entry huge;
  huge.name = "huge.bin";
  // Only the recorded sizes are large. The stored bytes stay empty, so this entry is inspected but
  // never extracted.
  huge.uncompressedSize = huge.compressedSize = 5 * kGiB;
  Zip64Entry deflated = Zip64File("far.txt", RandomText(100000, 5), true);
  // The extra 4096 bytes leave room for the first entry's local header, 30 + 8 + 20 = 58 bytes,
  // ahead of its 5 GiB, so the entries do not overlap.
  deflated.offset = 5 * kGiB + 4096;
  const Zip64Entry stored = Zip64File("far.raw", RandomBytes(70000, 6), false);
  ASSERT_TRUE(WriteZip64Archive(archive_, {huge, deflated, stored}));

  ASSERT_TRUE(handler_.Open(archive_.c_str()));
  EXPECT_GT(handler_.GetNumberOfEntries(), 5 * kGiB);
  UnzipEntryInfo info;
  ASSERT_TRUE(handler_.GoToFirstFileWithExtension(""));
  ASSERT_TRUE(handler_.GetCurrentFileInfo(info));
  EXPECT_EQ("huge.bin", info.name);
  EXPECT_EQ(5 * kGiB, info.uncompressedSize);
  EXPECT_EQ(5 * kGiB, info.compressedSize);
  EXPECT_EQ(0u, info.localHeaderOffset);

  ASSERT_TRUE(handler_.GoToNextFileWithExtension(""));
  ASSERT_TRUE(handler_.GetCurrentFileInfo(info));
  EXPECT_EQ("far.txt", info.name);
  EXPECT_EQ(deflated.offset, info.localHeaderOffset);
  EXPECT_EQ(deflated.compressedSize, info.compressedSize);
  EXPECT_EQ(100000u, info.uncompressedSize);
  ASSERT_TRUE(handler_.ExtractCurrentFile(dest_.c_str(), false, -1, true));
  ASSERT_TRUE(handler_.GoToNextFileWithExtension(""));
  ASSERT_TRUE(handler_.ExtractCurrentFile(dest_.c_str(), false, -1, true));

  EXPECT_EQ(RandomText(100000, 5), ReadAll(Out("far.txt")));
  EXPECT_EQ(RandomBytes(70000, 6), ReadAll(Out("far.raw")));
}

TEST_F(UnzipHandlerTest, Zip64EntryWithOneFlippedByteFails) {
  // The whole archive goes first as a control: it shows that the flipped bit alone causes the
  // failure.
  for (bool flip : {false, true}) {
    SCOPED_TRACE(flip ? "flipped" : "whole");
    const std::string content = RandomText(200000, 7);
    Zip64Entry entry = Zip64File("data.txt", content, true);
    // The recorded checksum and sizes remain those of the intact data.
    if (flip) entry.stored[entry.stored.size() / 2] ^= 0x10;
    ASSERT_TRUE(WriteZip64Archive(archive_, {entry}));
    const std::string destination = temp_.path() + (flip ? "/flipped" : "/whole");
    EXPECT_EQ(!flip, handler_.ExtractZipFile(archive_.c_str(), destination.c_str(), false, -1));
    // ReadAll also returns "" for a missing file, so the Exists check below is needed to tell it
    // from an empty one.
    EXPECT_EQ(flip ? "" : content, ReadAll(destination + "/data.txt"));
    EXPECT_EQ(!flip, Exists(destination + "/data.txt"));
    EXPECT_FALSE(HasTemporaryLeftovers(destination));
  }
}

}  // namespace
}  // namespace unzip_test
