/*
 * Checks the segment pool, the segment's buffer and the file handler. The pool tests cover index
 * bounds, growth and the replacement of a segment; the buffer test works on a segment outside any
 * pool. The file tests use a temporary folder and shortened timings, and follow one file through
 * writing, reading, syncing and closing, then a file that does not exist.
 */
#include "download/engine/segment_pool.h"

#include <gtest/gtest.h>

#include <cstring>

#include "download/engine/file_handler.h"
#include "download/engine/engine_test_timings.h"
#include "tests/support/file_test_folder.h"

namespace dle {
namespace {

TEST(SegmentPoolTest, SlotsAreBoundsCheckedAndGrowByDoubling) {
  SegmentPool pool;
  DownloadSegment* segment = nullptr;
  ASSERT_TRUE(pool.createPool(2));
  EXPECT_FALSE(pool.createAndGetSegmentFromPool(2, &segment));
  EXPECT_FALSE(pool.createAndGetSegmentFromPool(0, nullptr));
  EXPECT_FALSE(pool.freeSegmentInPool(2));
  EXPECT_TRUE(pool.freeSegmentInPool(1));

  // Doubling 2 slots gives 4, and index 4 is still outside. The failed call leaves the pool at 4,
  // so index 2 then fits without growth, and the second try at index 4 doubles to 8.
  EXPECT_FALSE(pool.createNextSegmentInPool(4, &segment));
  EXPECT_EQ(pool.count(), 4u);
  EXPECT_TRUE(pool.createNextSegmentInPool(2, &segment));
  EXPECT_EQ(pool.count(), 4u);
  EXPECT_TRUE(pool.createNextSegmentInPool(4, &segment));
  EXPECT_EQ(pool.count(), 8u);
}

TEST(SegmentPoolTest, ReplacingASegmentReleasesTheOldOne) {
  SegmentPool pool;
  ASSERT_TRUE(pool.createPool(1));
  DownloadSegment* segment = nullptr;
  ASSERT_TRUE(pool.createAndGetSegmentFromPool(0, &segment));
  segment->initialise(100, 10, 0);
  // The end is the last byte, not one past it: 100 + 10 - 1 = 109.
  EXPECT_EQ(segment->end, 109u);
  ASSERT_TRUE(segment->allocateBuffer());
  segment->downloaded = 5;
  DownloadSegment* fresh = nullptr;
  ASSERT_TRUE(pool.createAndGetSegmentFromPool(0, &fresh));
  EXPECT_EQ(fresh->downloaded, 0u);
  EXPECT_FALSE(fresh->buffer);
  EXPECT_EQ(pool.segmentAt(0), fresh);
  // A size of zero must not wrap below zero when the last byte is worked out.
  fresh->initialise(0, 0, 0);
  EXPECT_EQ(fresh->end, 0u);
}

// Small buffers and those placed on huge-page boundaries alike: zeroed, and every byte of the
// asked size writable, including the last of a size just past a boundary.
TEST(SegmentPoolTest, BuffersOfEverySizeAreZeroedAndWritableToTheirLastByte) {
  constexpr uint64_t kHuge = uint64_t{2} << 20;
  // The sizes fall on both sides of the 2 MiB boundary; the last is 6291461 bytes.
  for (const uint64_t size : {uint64_t{1}, uint64_t{4097}, kHuge - 1, kHuge, kHuge + 1, 3 * kHuge + 5}) {
    SCOPED_TRACE(size);
    DownloadSegment segment;
    segment.initialise(0, size, 0);
    ASSERT_TRUE(segment.allocateBuffer());
    uint8_t* bytes = segment.buffer.get();
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[size - 1], 0);
    std::memset(bytes, 0xA5, size);
    EXPECT_EQ(bytes[size - 1], 0xA5);
    segment.releaseBuffer();
    EXPECT_FALSE(segment.buffer);
  }
}

TEST(FileHandlerTest, ReadsAndWritesAtOffsets) {
  file_test::TempFolder folder;
  const std::string path = folder / "data";
  file_test::WriteFile(path, "0123456789");
  const EngineTimings timings = dle_test::FastTimings();
  FileHandler file(timings);
  ASSERT_TRUE(file.initFileHandle(path));
  const uint8_t bytes[] = {'a', 'b'};
  ASSERT_TRUE(file.writeAtOffset(8, bytes, 2));
  // The file is 10 bytes long here, so writing at 12 leaves a gap of two zero bytes and a length
  // of 14.
  ASSERT_TRUE(file.writeAtOffset(12, bytes, 2));
  // The length is given because the literal holds zero bytes, which would otherwise end it early.
  EXPECT_EQ(file_test::ReadFile(path), std::string("01234567ab\0\0ab", 14));
  uint8_t buffer[8] = {};
  uint64_t got = 0;
  ASSERT_TRUE(file.readAtOffset(10, buffer, 8, &got));
  // Only 14 - 10 = 4 bytes remain, and a short read at the end of the file counts as success.
  EXPECT_EQ(got, 4u);
  std::unique_ptr<uint8_t[]> all;
  uint64_t length = 0;
  ASSERT_TRUE(file.readToEnd(all, length, 6));
  // From offset 6 to the end is 14 - 6 = 8 bytes, and the buffer has one more byte, a zero, after
  // them.
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(all[8], 0);
  EXPECT_TRUE(file.syncData());
  file.closeFileHandle();
  EXPECT_FALSE(file.writeAtOffset(0, bytes, 2));
  EXPECT_FALSE(file.syncData());
}

TEST(FileHandlerTest, MissingFileFailsAfterTwoAttempts) {
  file_test::TempFolder folder;
  EngineTimings timings = dle_test::FastTimings();
  timings.fileHandleRetryPause = std::chrono::milliseconds(30);
  FileHandler file(timings);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(file.initFileHandle(folder / "missing"));
  // The 30 ms pause lies between the two attempts, so a shorter time would mean there was no
  // retry.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
  EXPECT_EQ(file.getLastError().type, ERROR_FILE_SYSTEM);
  EXPECT_TRUE(file.getLastError().code == 10020 || file.getLastError().code == 10030);
}

}  // namespace
}  // namespace dle
