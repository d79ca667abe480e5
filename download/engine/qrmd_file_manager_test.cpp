/*
 * Checks the resume file byte for byte on real files in a temporary folder. Managers write the
 * marker, progress slots and header block, and a raw read or a second manager confirms what landed
 * on disk; other cases feed in hand-made damaged content. One test runs ResumeSlotFlusher on top,
 * to show that slots follow a successful flush of the data file. Slot n starts at 18 + 21 * n, and
 * the header block follows the last slot.
 */
#include "download/engine/qrmd_file_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "download/engine/engine_test_timings.h"
#include "download/engine/resume_slot_flusher.h"
#include "tests/support/file_test_folder.h"

namespace dle {
namespace {

using file_test::ReadFile;
using file_test::WriteFile;

class QRMDFileManagerTest : public ::testing::Test {
 protected:
  // The expected text in the layout test lists these items in sorted key order, because
  // ResumeHeaders is a std::map; a new key belongs there at its sorted place.
  ResumeHeaders ExampleHeaders() {
    return {{"DOWNLOAD_START_ADDRESS", "0"},          {"ETAG", "\"abc\""},
            {"FILE_SIZE", "5000000"},                 {"NO_Of_BYTES_TO_DOWNLOAD", "5000000"},
            {"SEGMENT_SIZE", "2097152"},              {"SERVER_PATH", "http://h/f.bin"}};
  }
  std::string Path() { return folder_ / "f.bin.qrmdownload.qrmd"; }

  file_test::TempFolder folder_;
  EngineTimings timings_ = dle_test::FastTimings();
};

TEST_F(QRMDFileManagerTest, FreshFileHasTheExampleLayout) {
  QRMDFileManager manager(timings_);
  // 5000000 / 2097152 is 2, the index of the last segment, so three slots are laid out. The last
  // segment holds 5000000 - 2 * 2097152 = 805696 bytes.
  ASSERT_TRUE(manager.create(Path(), ExampleHeaders(), 5000000 / 2097152));
  ASSERT_TRUE(manager.setSegmentProgress(0, 2097152));
  ASSERT_TRUE(manager.setSegmentProgress(2, 805696));

  std::string expected = "Zelvo_Download_001";
  // A slot is 21 bytes: the number right-aligned in 20 columns, then a newline. Slot 0 begins on
  // the byte where writeQRMDMetaInfoString puts its newline, so a written slot replaces it.
  expected += "             2097152\n";
  expected += std::string(21, '\0');
  expected += "              805696\n";
  expected +=
      "<headers>@START@DOWNLOAD_START_ADDRESS{|}0@END@@START@ETAG{|}\"abc\"@END@"
      "@START@FILE_SIZE{|}5000000@END@@START@NO_Of_BYTES_TO_DOWNLOAD{|}5000000@END@"
      "@START@SEGMENT_SIZE{|}2097152@END@@START@SERVER_PATH{|}http://h/f.bin@END@</headers>";
  EXPECT_EQ(ReadFile(Path()), expected);
  EXPECT_EQ(expected.find("<headers>"), 81u);

  QRMDFileManager reader(timings_);
  ASSERT_TRUE(reader.open(Path()));
  EXPECT_TRUE(reader.isValid());
  ResumeHeaders headers;
  ASSERT_TRUE(reader.readHeaders(headers));
  EXPECT_EQ(headers, ExampleHeaders());
  uint64_t bytes = 99;
  ASSERT_TRUE(reader.getSegmentProgress(0, bytes));
  EXPECT_EQ(bytes, 2097152u);
  ASSERT_TRUE(reader.getSegmentProgress(1, bytes));
  EXPECT_EQ(bytes, 0u);
  ASSERT_TRUE(reader.getSegmentProgress(2, bytes));
  EXPECT_EQ(bytes, 805696u);
}

TEST_F(QRMDFileManagerTest, SlotZeroNeverWrittenReadsAsZero) {
  QRMDFileManager manager(timings_);
  ASSERT_TRUE(manager.create(Path(), ExampleHeaders(), 2));
  uint64_t bytes = 7;
  ASSERT_TRUE(manager.getSegmentProgress(0, bytes));
  EXPECT_EQ(bytes, 0u);
}

TEST_F(QRMDFileManagerTest, CreateReplacesTheFileWholeAndNeverWritesThroughALink) {
  const std::string victim = folder_ / "victim";
  WriteFile(victim, "keep");
  // The link sits at the path create() fills. Writing through that path would change the victim,
  // while a rename replaces the link itself.
  ASSERT_EQ(symlink(victim.c_str(), Path().c_str()), 0);
  QRMDFileManager manager(timings_);
  ASSERT_TRUE(manager.create(Path(), ExampleHeaders(), 2));
  EXPECT_EQ(ReadFile(victim), "keep");
  EXPECT_FALSE(file_test::IsLink(Path()));
  EXPECT_TRUE(manager.isValid());
}

TEST_F(QRMDFileManagerTest, SlotsAreWrittenOnlyAfterTheDataIsFlushed) {
  QRMDFileManager manager(timings_);
  ASSERT_TRUE(manager.create(Path(), ExampleHeaders(), 2));
  uint64_t bytes = 5;
  {
    // Never given a file, so syncData() fails and the slot must stay unmarked. Leaving the block
    // runs the flusher's destructor, which joins the thread before the slot is read.
    FileHandler closedData(timings_);
    ResumeSlotFlusher flusher(closedData, manager, timings_.resumeFlushInterval);
    ASSERT_TRUE(flusher.start());
    flusher.markWritten(1, 2097152);
  }
  ASSERT_TRUE(manager.getSegmentProgress(1, bytes));
  EXPECT_EQ(bytes, 0u);

  const std::string data = folder_ / "f.bin.qrmdownload";
  WriteFile(data, "x");
  FileHandler openData(timings_);
  ASSERT_TRUE(openData.initFileHandle(data));
  {
    // No flush of its own before the stop.
    ResumeSlotFlusher flusher(openData, manager, std::chrono::hours(1));
    ASSERT_TRUE(flusher.start());
    // With an hour to gather, these marks are still pending when slot 1 is read below, so it must
    // still be 0.
    flusher.markWritten(0, 262144);
    flusher.markWritten(1, 2097152);
    flusher.markWritten(2, 805696);
    // Segment 0 starts again: what it had must not come back.
    flusher.clearSlot(0);
    ASSERT_TRUE(manager.getSegmentProgress(1, bytes));
    EXPECT_EQ(bytes, 0u);
  }
  // The destructor's stop() has now synced the data file and written the pending slots.
  // clearSlot(0) had taken segment 0 out of them, so its 262144 is gone.
  ASSERT_TRUE(manager.getSegmentProgress(0, bytes));
  EXPECT_EQ(bytes, 0u);
  ASSERT_TRUE(manager.getSegmentProgress(1, bytes));
  EXPECT_EQ(bytes, 2097152u);
  ASSERT_TRUE(manager.getSegmentProgress(2, bytes));
  EXPECT_EQ(bytes, 805696u);
}

// An item splits at its first separator, so a second one stays in the value, and a repeated key
// keeps the last value. Missing or reversed outer tags fail the parse, while an unterminated item
// merely ends it.
TEST_F(QRMDFileManagerTest, HeaderBlockParsing) {
  const struct {
    const char* text;
    bool ok;
    ResumeHeaders headers;
  } cases[] = {
      {"<headers></headers>", true, {}},
      {"<headers>@START@A{|}1@END@", false, {}},
      {"</headers><headers>", false, {}},
      {"<headers>@START@A{|}x{|}y@END@</headers>", true, {{"A", "x{|}y"}}},
      {"<headers>@START@A{|}1@END@@START@A{|}2@END@</headers>", true, {{"A", "2"}}},
      // An item without a separator stores the previous pair again.
      {"<headers>@START@junk@END@@START@A{|}1@END@@START@junk@END@</headers>", true,
       {{"", ""}, {"A", "1"}}},
      // "@END@" before "@START@" ends the parse.
      {"<headers>@END@@START@A{|}1@END@</headers>", true, {}},
      {"<headers>@START@A{|}1</headers>", true, {}},
  };
  for (const auto& c : cases) {
    ResumeHeaders headers;
    EXPECT_EQ(QRMDFileManager::ParseHeaderBlock(c.text, headers), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(headers, c.headers) << c.text;
    }
  }
}

// Marker, headers and slots are judged separately: a wrong marker fails isValid(), yet the block
// and slot 0 still read. Slot 0 is refused for a letter among the digits, a number above the
// uint64_t maximum (20 nines against 18446744073709551615), spaces alone, a last byte other than
// newline, or a stray byte in an empty slot.
TEST_F(QRMDFileManagerTest, DamagedFilesReadAsNoResume) {
  const std::string marker = "Zelvo_Download_001";
  const std::string block = "<headers>@START@A{|}1@END@</headers>";
  const struct {
    std::string content;
    bool valid;
    bool headers;
    bool slot0;
  } cases[] = {
      {marker + "\n" + std::string(41, '\0') + block, true, true, true},
      {"Zelvo_Download_002\n" + std::string(41, '\0') + block, false, true, true},
      {"Zelvo", false, false, false},
      {"", false, false, false},
      {marker + "           12x456789\n" + std::string(21, '\0') + block, true, true, false},
      {marker + "99999999999999999999\n" + std::string(21, '\0') + block, true, true, false},
      {marker + "                    \n" + std::string(21, '\0') + block, true, true, false},
      {marker + "                   1 " + std::string(21, '\0') + block, true, true, false},
      {marker + "\n\x01" + std::string(40, '\0') + block, true, true, false},
      {marker + "\n" + std::string(41, '\0'), true, false, true},
  };
  for (const auto& c : cases) {
    WriteFile(Path(), c.content);
    QRMDFileManager manager(timings_);
    ASSERT_TRUE(manager.open(Path()));
    EXPECT_EQ(manager.isValid(), c.valid) << c.content;
    ResumeHeaders headers;
    EXPECT_EQ(manager.readHeaders(headers), c.headers) << c.content;
    uint64_t bytes = 0;
    EXPECT_EQ(manager.getSegmentProgress(0, bytes), c.slot0) << c.content;
    // UINT64_MAX * 21 does not fit in 64 bits, and 21 * (1u << 30) is about 22.5 billion, far past
    // the end of these files; neither may yield a slot.
    EXPECT_FALSE(manager.getSegmentProgress(UINT64_MAX, bytes));
    EXPECT_FALSE(manager.getSegmentProgress(1u << 30, bytes));
  }
}

TEST_F(QRMDFileManagerTest, NotOpenRemoveAndReset) {
  QRMDFileManager manager(timings_);
  uint64_t bytes = 0;
  EXPECT_FALSE(manager.isValid());
  EXPECT_FALSE(manager.setSegmentProgress(0, 1));
  EXPECT_FALSE(manager.getSegmentProgress(0, bytes));
  EXPECT_FALSE(manager.writeQRMDMetaInfoString());
  EXPECT_FALSE(manager.open(folder_ / "missing"));
  EXPECT_EQ(manager.getLastError().type, ERROR_FILE_SYSTEM);

  ASSERT_TRUE(manager.create(Path(), ExampleHeaders(), 2));
  ASSERT_TRUE(manager.reset());
  EXPECT_TRUE(manager.isOpen());
  EXPECT_EQ(ReadFile(Path()), "");
  ASSERT_TRUE(manager.writeQRMDMetaInfoString());
  // A segmentCount of 0 still reserves one slot, so the block starts at 18 + 21 = 39. Marker and
  // newline fill 19 bytes, which leaves 20 zero bytes before it.
  ASSERT_TRUE(manager.writeHeaders({{"A", "1"}}, 0));
  EXPECT_EQ(ReadFile(Path()), "Zelvo_Download_001\n" + std::string(20, '\0') +
                                  "<headers>@START@A{|}1@END@</headers>");
  ASSERT_TRUE(manager.remove());
  EXPECT_FALSE(manager.isOpen());
  EXPECT_FALSE(file_test::LinkStatus(Path()).st_mode);
  // Removing a file that is already gone counts as success.
  EXPECT_TRUE(manager.remove());
}

}  // namespace
}  // namespace dle
