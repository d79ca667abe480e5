/*
 * Checks the engine's plain-function interface from the caller's side, by return codes, the error
 * record and the bytes that land on disk. The first test makes calls out of order on a library
 * cell and a handle to pin down the refusals. The second runs one 300000-byte download from a
 * loopback server through the full order: library, handle, intercepts, session, start, stop,
 * close.
 */
#include "download/engine/download_engine.h"

#include <gtest/gtest.h>

#include "download/engine/engine_test_server.h"
#include "download/engine/engine_test_sink.h"
#include "tests/support/file_test_folder.h"

namespace dle {
namespace {

TEST(DownloadEngineTest, LibraryAndHandleLifecycle) {
  DleLibraryRef library = nullptr;
  EXPECT_EQ(endDownloadEngine(&library), -3);
  DleFileDownloader handle = nullptr;
  EXPECT_EQ(createFileDownloader(&library, &handle), -3);
  ASSERT_EQ(initDownloadEngine(&library), 0);
  // Kept so that the repeated initialisation can be shown to answer 30 and leave the existing
  // reference in the cell.
  const DleLibraryRef first = library;
  EXPECT_EQ(initDownloadEngine(&library), 30);
  EXPECT_EQ(library, first);

  ASSERT_EQ(createFileDownloader(&library, &handle), 0);
  DleFileDownloader again = handle;
  EXPECT_EQ(createFileDownloader(&library, &again), 30);
  EXPECT_EQ(again, handle);

  // The handle exists but has no session yet, so the calls that need one answer -4. The start call
  // also leaves -10 and a message in the error record.
  EXPECT_EQ(startFileDownloader(handle), -4);
  DleErrorRecord record;
  getFileDownloaderError(handle, &record);
  EXPECT_EQ(record.code, -10);
  EXPECT_EQ(record.message, "download yet not initialized");
  EXPECT_EQ(pauseFileDownloader(handle), -4);
  EXPECT_EQ(resumeFileDownloader(handle), -4);
  DlePreferences preferences;
  EXPECT_EQ(setFileDownloaderPreferences(handle, &preferences), -4);
  uint64_t size = 0;
  bool ranges = false;
  EXPECT_EQ(getFileDownloaderRemoteSize(handle, &size, &ranges), -4);

  // A default session names neither server path nor target folder; it is refused with -1, unlike
  // the -4 of a handle without a session.
  DownloadSession empty;
  EXPECT_EQ(initFileDownloader(handle, &empty), -1);
  getFileDownloaderError(handle, &record);
  EXPECT_EQ(record.code, -10);
  EXPECT_EQ(record.message, "Input parameter structure contains invalid values as preference");

  addFileDownloaderIntercept(handle, 2, nullptr);
  getFileDownloaderError(handle, &record);
  EXPECT_EQ(record.message, "target object is null");

  EXPECT_EQ(closeFileDownloader(&handle), 0);
  EXPECT_EQ(handle, nullptr);
  // The first close set the cell to null, so a second one finds no handle and answers -3.
  EXPECT_EQ(closeFileDownloader(&handle), -3);
  EXPECT_EQ(endDownloadEngine(&library), 0);
  EXPECT_EQ(library, nullptr);
}

TEST(DownloadEngineTest, ADownloadThroughTheInterface) {
  testing_support::LoopbackHttpServer server;
  dle_test::RangeFileServer file(server, "/f.bin", dle_test::RandomContent(300000));
  file_test::TempFolder folder;
  DleLibraryRef library = nullptr;
  DleFileDownloader handle = nullptr;
  ASSERT_EQ(initDownloadEngine(&library), 0);
  ASSERT_EQ(createFileDownloader(&library, &handle), 0);
  dle_test::RecordingSink sink;
  // Sinks go in before the session and the start, so that no event of the run can come before they
  // are registered.
  for (int32_t event : {4, 7, 8}) addFileDownloaderIntercept(handle, event, &sink);
  DownloadSession session;
  session.serverfullpath = server.BaseUrl() + "/f.bin";
  session.targetFolder = folder.path();
  // 0x10000 is 65536, so 300000 bytes make four full segments (262144 bytes) and a tail of 37856,
  // which covers both segment kinds.
  session.preferences.segmentSize = 0x10000;
  ASSERT_EQ(initFileDownloader(handle, &session), 0);
  EXPECT_EQ(initFileDownloader(handle, &session), 30);
  uint64_t size = 0;
  bool ranges = false;
  ASSERT_EQ(getFileDownloaderRemoteSize(handle, &size, &ranges), 0);
  EXPECT_EQ(size, 300000u);
  EXPECT_TRUE(ranges);
  EXPECT_EQ(pauseFileDownloader(handle), 10);
  ASSERT_EQ(startFileDownloader(handle), 0);
  DlePreferences preferences;
  const int32_t whileRunning = setFileDownloaderPreferences(handle, &preferences);
  // The transfer runs beside this thread and may already be over when the call arrives, so both 20
  // and 0 are right answers.
  EXPECT_TRUE(whileRunning == 20 || whileRunning == 0);
  ASSERT_TRUE(sink.WaitForEnd());
  EXPECT_TRUE(sink.completed());
  EXPECT_TRUE(file_test::ReadFile(folder / "f.bin") == file.content());
  // A finished download has released its data: stop and initialise again before a restart.
  EXPECT_EQ(startFileDownloader(handle), -1);
  EXPECT_EQ(stopFileDownloader(handle), 0);
  EXPECT_EQ(closeFileDownloader(&handle), 0);
  EXPECT_EQ(endDownloadEngine(&library), 0);
}

}  // namespace
}  // namespace dle
