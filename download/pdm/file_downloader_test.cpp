/*
 * Checks the downloader from two sides. Two tests pass hand-made events straight to onEvent, with
 * no engine handle or library loaded, to pin down the return codes, the state changes and what
 * reaches the extraction. Another runs two downloaders against a loopback HTTP server to cover the
 * shared library and a whole download up to its reset. The last one checks the user agent's
 * format.
 */
#include "download/pdm/file_downloader.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "download/engine/engine_test_server.h"
#include "download/pdm/file_extract_manager.h"
#include "download/pdm/pdm_test_support.h"
#include "download/pdm/validator.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/wait_for.h"

namespace zelvo::PackageDownloadManager {
namespace {

TEST(FileDownloaderTest, EventsMoveTheStateAndSegmentsAreValidated) {
  pdm_test::CapturedLog log;
  FileDownloader downloader;
  dle::DleProgress progress{.bytesWritten = 40, .state = dle::DLE_RUNNING};
  EXPECT_EQ(downloader.onEvent(dle::DLE_EVENT_PROGRESS, nullptr, sizeof progress), -7);
  EXPECT_EQ(downloader.onEvent(dle::DLE_EVENT_PROGRESS, &progress, 0), -7);
  EXPECT_EQ(downloader.onEvent(dle::DLE_EVENT_PROGRESS, &progress, sizeof progress), 0);
  // Running progress stores the byte count but leaves the state alone, so a downloader that was
  // never started is still new.
  EXPECT_EQ(downloader.state(), FD_STATE_NEW);
  progress.state = dle::DLE_COMPLETE;
  // With no extraction manager set, the completion has nobody to announce segments to and only
  // moves the state.
  EXPECT_EQ(downloader.onEvent(dle::DLE_EVENT_PROGRESS, &progress, sizeof progress), 0);
  EXPECT_EQ(downloader.state(), FD_STATE_COMPLETE);

  const std::string data = "segment data";
  dle::DleSegmentBlock block{.length = data.size(), .index = 0,
                             .data = reinterpret_cast<const uint8_t*>(data.data())};
  // Without a validator any well-formed segment is accepted.
  EXPECT_EQ(downloader.onEvent(dle::DLE_EVENT_VALIDATE_SEGMENT, &block, sizeof block), 0);

  file_test::TempFolder folder;
  file_test::WriteFile(folder / "data.bin", data);
  MD5Validator validator;
  // The 12-byte file fits in one segment of 0x10000 bytes, so the validation data covers index 0
  // alone.
  ASSERT_TRUE(validator.generateValidationInfo(folder / "data.bin", folder / "v.xml", 0x10000));
  // Null here means that there was no validator before; two lines below it means that the same one
  // was set again.
  EXPECT_EQ(downloader.setSegmentValidator(&validator), nullptr);
  EXPECT_EQ(downloader.preferences().segmentSize, 0x10000u);
  EXPECT_EQ(downloader.setSegmentValidator(&validator), nullptr);
  EXPECT_EQ(downloader.onEvent(dle::DLE_EVENT_VALIDATE_SEGMENT, &block, sizeof block), 0);
  // The bytes are unchanged but the index now lies beyond the validation data, which is enough for
  // a refusal.
  block.index = 1;
  EXPECT_EQ(downloader.onEvent(dle::DLE_EVENT_VALIDATE_SEGMENT, &block, sizeof block), -5);
  EXPECT_TRUE(log.Contains("Segment 1 of size 12 is Invalid"));

  dle::DleErrorRecord error{.code = -45, .extendedCode = 9, .userRetryable = false};
  EXPECT_EQ(downloader.onEvent(dle::DLE_EVENT_ERROR, &error, sizeof error), 0);
  EXPECT_EQ(downloader.state(), FD_STATE_FATAL_ERROR);
  EXPECT_EQ(downloader.lastErrorCode(), -45);
  EXPECT_EQ(downloader.lastExtendedCode(), 9);
  // The same codes with the flag turned show that userRetryable alone chooses between the two
  // error states.
  error.userRetryable = true;
  EXPECT_EQ(downloader.onEvent(dle::DLE_EVENT_ERROR, &error, sizeof error), 0);
  EXPECT_EQ(downloader.state(), FD_STATE_RETRYABLE_ERROR);
  EXPECT_TRUE(log.Contains("A user retryable error has occured while downloading the file. "
                           "errotType = -45 extendedErrorCode = 9"));
}

// Records the segments announced to it.
class SegmentRecorder : public FileExtractManager {
 public:
  void setup(const std::string&, const std::string&, const std::string&) override {}
  bool start() override { return true; }
  // A set swallows repeats, so the second announcement at completion does not disturb the
  // comparison.
  void markSegmentDownloaded(int32_t segmentIndex) override { segments.insert(segmentIndex); }
  void stop() override {}
  int32_t state() const override { return EXTRACT_RUNNING; }
  uint64_t extractedBytes() const override { return 0; }

  std::set<int32_t> segments;
};

// Segments written now, segments left on disk by an earlier run, and at the end every segment
// of the complete file reach the extraction.
TEST(FileDownloaderTest, SegmentsOnDiskReachTheExtraction) {
  SegmentRecorder extraction;
  FileDownloader downloader;
  downloader.setFileExtractManager(&extraction);
  dle::DlePreferences preferences;
  preferences.segmentSize = 0x10000;
  downloader.setPreferences(preferences);
  downloader.setExpectedSize(3 * 0x10000 + 1);
  // Null data is fine for these two events, because the handler reads only the index.
  dle::DleSegmentBlock block{.length = 0x10000, .index = 2, .data = nullptr};
  EXPECT_EQ(downloader.onEvent(dle::DLE_EVENT_SEGMENT_RESUMED, &block, sizeof block), 0);
  block.index = 0;
  EXPECT_EQ(downloader.onEvent(dle::DLE_EVENT_SEGMENT_WRITTEN, &block, sizeof block), 0);
  EXPECT_EQ(extraction.segments, (std::set<int32_t>{0, 2}));
  // The byte count already equals the expected size, yet nothing more is announced: completion
  // depends on the engine's state, not on the bytes.
  dle::DleProgress progress{.bytesWritten = 3 * 0x10000 + 1, .state = dle::DLE_RUNNING};
  EXPECT_EQ(downloader.onEvent(dle::DLE_EVENT_PROGRESS, &progress, sizeof progress), 0);
  EXPECT_EQ(extraction.segments, (std::set<int32_t>{0, 2}));
  progress.state = dle::DLE_COMPLETE;
  EXPECT_EQ(downloader.onEvent(dle::DLE_EVENT_PROGRESS, &progress, sizeof progress), 0);
  // The size is one byte over three segments, which makes four. Indexes 1 and 3 were never
  // announced singly and arrive only through the completion.
  EXPECT_EQ(extraction.segments, (std::set<int32_t>{0, 1, 2, 3}));
}

TEST(FileDownloaderTest, DownloadersShareOneEngineLibrary) {
  testing_support::LoopbackHttpServer server;
  const std::string content = dle_test::RandomContent(100000);
  dle_test::RangeFileServer file(server, "/f.bin", content);
  file_test::TempFolder folder;
  // Held by pointer so that it can be destroyed in the middle of the test, while the other lives
  // on.
  auto first = std::make_unique<FileDownloader>();
  FileDownloader second;
  ASSERT_TRUE(first->setDownloadInfo(server.BaseUrl() + "/f.bin", folder.path(), "a.bin", ""));
  ASSERT_TRUE(second.setDownloadInfo(server.BaseUrl() + "/f.bin", folder.path(), "b.bin", ""));
  // Gives the first downloader a real handle, so destroying it also exercises the closing of a
  // handle while the library stays in use.
  ASSERT_TRUE(first->prepareDownload());
  // The first user going does not end the library the second one still uses.
  first.reset();
  ASSERT_TRUE(second.prepareDownload());
  EXPECT_EQ(second.state(), FD_STATE_READY);
  EXPECT_EQ(second.progressPercent(), 0.0f);
  ASSERT_TRUE(second.startDownload());
  // startDownload sets the downloading state before it calls the engine, so leaving that state can
  // only mean that the download has ended.
  testing_support::WaitFor([&] { return second.state() != FD_STATE_DOWNLOADING; });
  EXPECT_EQ(second.state(), FD_STATE_COMPLETE);
  EXPECT_EQ(second.progressPercent(), 100.0f);
  EXPECT_TRUE(file_test::ReadFile(folder / "b.bin") == content);
  EXPECT_TRUE(second.resetDownload());
  EXPECT_EQ(second.state(), FD_STATE_NEW);
  // The first reset left the state new and started_ false, so there is nothing left to reset.
  EXPECT_FALSE(second.resetDownload());
}

TEST(FileDownloaderTest, UserAgentNamesTheSystemVersion) {
  // regex_match must cover the whole string, so extra text at either end fails. The system version
  // may be any pair of numbers.
  EXPECT_TRUE(std::regex_match(buildPdmUserAgent(), std::regex(R"(Orvane/5\.3\.5\.29/Mac-\d+\.\d+)")));
}

}  // namespace
}  // namespace zelvo::PackageDownloadManager
