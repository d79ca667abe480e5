/*
 * Table-driven checks of how a download settles which part of the file to fetch and how it cuts
 * that part into segment jobs. The fixture initialises one shared-state object; the tests then
 * write its public fields directly and call the check or the plan. The cases of a test reuse that
 * object, so every case sets the fields it depends on before the call.
 */
#include "download/engine/download_global_data.h"

#include <gtest/gtest.h>

#include <vector>

#include "download/engine/engine_test_timings.h"

namespace dle {
namespace {

// The expected ranges hold only while this lies inside the limits that applyPreferences clamps to.
constexpr uint64_t kSegment = 0x10000;

class DownloadGlobalDataTest : public ::testing::Test {
 protected:
  DownloadGlobalDataTest() {
    DownloadSession session;
    session.serverfullpath = "http://127.0.0.1:1/f.bin";
    session.preferences.segmentSize = kSegment;
    data_.init(session);
  }
  // Segment numbers of the download queue, front first, and each segment's range.
  std::vector<int32_t> QueueOrder() {
    // Popping takes the jobs out, so reading the order also empties the download queue.
    std::vector<int32_t> order;
    std::unique_ptr<BaseJob> job;
    while (data_.popNextJob(job, POOL_DOWNLOAD)) order.push_back(job->index());
    return order;
  }

  // Declared before data_, which keeps a reference to it and so must be built after it and
  // destroyed first.
  EngineTimings timings_ = dle_test::FastTimings();
  DownloadGlobalData data_{timings_};
};

TEST_F(DownloadGlobalDataTest, FilePartsAreCheckedAgainstTheFileSize) {
  // With 1000 bytes on the server, length 0 asks for the rest: start 100 gives 900. Start 100 with
  // length 901 passes the end and fails with -10. A single stream accepts only the whole file,
  // otherwise -15.
  const struct {
    bool singleStream;
    uint64_t start;
    uint64_t length;
    bool ok;
    uint64_t partStart;
    uint64_t partLength;
    int32_t code;
  } cases[] = {
      {false, 0, 0, true, 0, 1000, 0},      {false, 100, 0, true, 100, 900, 0},
      {false, 100, 900, true, 100, 900, 0}, {false, 100, 901, false, 0, 0, -10},
      {false, 1000, 0, false, 0, 0, -10},   {true, 0, 1000, true, 0, 1000, 0},
      {true, 1, 999, false, 0, 0, -15},     {true, 0, 10, false, 0, 0, -15},
  };
  for (const auto& c : cases) {
    data_.remoteFileSize = 1000;
    data_.workingPreferences.singleStreamActive = c.singleStream;
    data_.workingPreferences.startAddress = c.start;
    data_.workingPreferences.bytesToDownload = c.length;
    // Cleared so that the code left by an earlier failing case cannot satisfy this one.
    data_.setErrorRecord(0, "", 0, true);
    EXPECT_EQ(data_.checkFilePart(), c.ok) << c.start << " " << c.length;
    if (c.ok) {
      EXPECT_EQ(data_.partStart, c.partStart);
      EXPECT_EQ(data_.partLength, c.partLength);
    } else {
      EXPECT_EQ(data_.copyErrorRecord().code, c.code);
    }
  }
}

TEST_F(DownloadGlobalDataTest, PlansCutThePartIntoSegments) {
  // One byte over three segments makes a fourth of length 1. The overlapped case has eleven
  // segments and queues 10 down to 5 first, then 0 up to 4.
  const struct {
    uint64_t start;
    uint64_t length;
    bool overlapped;
    std::vector<int32_t> order;
    uint64_t lastLength;
  } cases[] = {
      {0, 3 * kSegment, false, {0, 1, 2}, kSegment},
      {0, 3 * kSegment + 1, false, {0, 1, 2, 3}, 1},
      {100, kSegment - 1, false, {0}, kSegment - 1},
      {0, 10 * kSegment + 7, true, {10, 9, 8, 7, 6, 5, 0, 1, 2, 3, 4}, 7},
  };
  for (const auto& c : cases) {
    data_.workingPreferences.singleStreamActive = false;
    data_.workingPreferences.overlappedExtraction = c.overlapped;
    data_.partStart = c.start;
    data_.partLength = c.length;
    ASSERT_EQ(data_.planFresh(), 0);
    EXPECT_EQ(data_.activeSegments, c.order.size());
    const uint64_t last = c.order.size() - 1;
    DownloadSegment* segment = data_.segmentPool.segmentAt(last);
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->start, c.start + last * kSegment);
    EXPECT_EQ(segment->length, c.lastLength);
    EXPECT_EQ(QueueOrder(), c.order);
  }
  // An empty part still gets one segment, of length zero.
  data_.partLength = 0;
  ASSERT_EQ(data_.planFresh(), 0);
  EXPECT_EQ(QueueOrder(), std::vector<int32_t>{0});
  EXPECT_EQ(data_.segmentPool.segmentAt(0)->length, 0u);
}

}  // namespace
}  // namespace dle
