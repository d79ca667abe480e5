#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "download/engine/engine_test_server.h"
#include "download/engine/qrmd_file_manager.h"
#include "download/pdm/package_download_manager.h"
#include "download/pdm/pdm_test_support.h"
#include "download/pdm/tools/package_fixture.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/wait_for.h"

namespace zelvo::PackageDownloadManager {
namespace {

// A package made of the files a test writes under "source", served with its validation data,
// and the overlapped workflow run on it into "extracted".
struct OverlappedPackage {
  OverlappedPackage() { file_test::MakeFolder(folder / "source"); }

  // Packs the source files and serves the package.
  bool Serve(std::string& error) {
    file_test::MakeFolder(folder / "package");
    file_test::MakeFolder(folder / "operation");
    pdm_fixture::PackageFixtureOptions options;
    options.extractAction = false;
    if (!pdm_fixture::WritePackageFixture(folder / "source", folder / "package", options, fixture,
                                          error)) {
      return false;
    }
    zipBytes = file_test::ReadFile(fixture.packagePath);
    zip = std::make_unique<dle_test::RangeFileServer>(server, "/pkg/package.zip", zipBytes);
    validation = std::make_unique<dle_test::RangeFileServer>(
        server, "/pkg/package.xml", file_test::ReadFile(fixture.validationPath));
    return true;
  }

  // The workflow's end status.
  int32_t Run() { return Start() ? manager.WaitForEnd() : -1; }

  bool Start() {
    PdmInitData data;
    initPdmInitData(data);
    data.workflowType = PDM_WORKFLOW_PACKAGE_DATA_OVERLAPPED;
    data.initiatorUrl = server.BaseUrl() + "/pkg/manifest.xml";
    data.initiatorData = fixture.manifestXml;
    data.assetBaseUrl = server.BaseUrl() + "/pkg";
    data.operationUrl = folder / "operation";
    data.extractionFolder = folder / "extracted";
    data.preferences.overlappedExtraction = true;
    return initPackageDownloadManager(&manager.handle, data) == 0 &&
           startPackageDownloadManager(&manager.handle) == 0;
  }

  file_test::TempFolder folder;
  pdm_test::CapturedLog log;
  testing_support::LoopbackHttpServer server;
  pdm_fixture::PackageFixture fixture;
  std::string zipBytes;
  std::unique_ptr<dle_test::RangeFileServer> zip;
  std::unique_ptr<dle_test::RangeFileServer> validation;
  pdm_test::ManagerUnderTest manager;
};

// The overlapped workflow unpacks the zip asset while it downloads, with the validation data's
// segment size (64 KiB here, not 2 MiB) numbering the segments.
TEST(OverlappedWorkflowTest, ExtractsTheAssetWhileItDownloads) {
  OverlappedPackage package;
  file_test::MakeFolder(package.folder / "source/sub");
  file_test::WriteFile(package.folder / "source/sub/a.bin", dle_test::RandomContent(300000, 1));
  file_test::WriteFile(package.folder / "source/b.txt", std::string(150000, 'b'));
  std::string error;
  ASSERT_TRUE(package.Serve(error)) << error;
  EXPECT_EQ(package.Run(), PDM_STATUS_COMPLETED_EXTRACTED);
  EXPECT_TRUE(file_test::ReadFile(package.folder / "extracted/sub/a.bin") ==
              file_test::ReadFile(package.folder / "source/sub/a.bin"));
  EXPECT_TRUE(file_test::ReadFile(package.folder / "extracted/b.txt") ==
              std::string(150000, 'b'));
  EXPECT_EQ(package.manager.Status().extractionProgress, 450000u);
}

// A download interrupted by an earlier run leaves its temporary file and a resume file naming
// the segments already on disk; the restarted download fetches only the rest, yet the
// extraction must learn of every segment, or it waits for the resumed ones for ever.
TEST(OverlappedWorkflowTest, AResumedDownloadIsExtractedWhole) {
  constexpr uint64_t kSegment = 0x10000;
  struct Case {
    const char* name;
    double doneShare;  // of the segments already complete
  };
  for (const Case& c : {Case{"halfway", 0.5}, Case{"everything", 1.0}}) {
    SCOPED_TRACE(c.name);
    OverlappedPackage package;
    const std::string& folder = package.folder.path();
    file_test::WriteFile(folder + "/source/a.bin", dle_test::RandomContent(400000, 3));
    file_test::WriteFile(folder + "/source/b.txt", std::string(200000, 'b'));
    std::string error;
    ASSERT_TRUE(package.Serve(error)) << error;
    const std::string& zipBytes = package.zipBytes;

    // What the earlier run left in the operation folder.
    const uint64_t segments = (zipBytes.size() + kSegment - 1) / kSegment;
    const auto done = static_cast<uint64_t>(static_cast<double>(segments) * c.doneShare);
    const uint64_t doneBytes = std::min<uint64_t>(done * kSegment, zipBytes.size());
    std::string partial(zipBytes.size(), '\0');
    partial.replace(0, doneBytes, zipBytes.substr(0, doneBytes));
    const std::string temporary = folder + "/operation/package.zip.qrmdownload";
    file_test::WriteFile(temporary, partial);
    {
      dle::QRMDFileManager resume;
      ASSERT_TRUE(resume.create(temporary + ".qrmd",
                                {{"ETAG", "\"v1\""},
                                 {"SERVER_PATH", package.server.BaseUrl() + "/pkg/package.zip"},
                                 {"FILE_SIZE", std::to_string(zipBytes.size())},
                                 {"SEGMENT_SIZE", std::to_string(kSegment)},
                                 {"DOWNLOAD_START_ADDRESS", "0"},
                                 {"NO_Of_BYTES_TO_DOWNLOAD", std::to_string(zipBytes.size())}},
                                zipBytes.size() / kSegment));
      for (uint64_t i = 0; i < done; ++i) {
        const uint64_t length = std::min(kSegment, zipBytes.size() - i * kSegment);
        ASSERT_TRUE(resume.setSegmentProgress(i, length));
      }
    }

    EXPECT_EQ(package.Run(), PDM_STATUS_COMPLETED_EXTRACTED);
    EXPECT_TRUE(file_test::ReadFile(folder + "/extracted/a.bin") ==
                file_test::ReadFile(folder + "/source/a.bin"));
    EXPECT_TRUE(file_test::ReadFile(folder + "/extracted/b.txt") == std::string(200000, 'b'));
    // The segments on disk were not fetched again (the last two bytes ask for the size).
    const std::string sizeProbe = "bytes=" + std::to_string(zipBytes.size() - 2) + "-" +
                                  std::to_string(zipBytes.size() - 1);
    for (const testing_support::RecordedRequest& request : package.server.Requests()) {
      if (request.method != "GET" || request.path != "/pkg/package.zip") continue;
      if (request.Header("Range") == sizeProbe) continue;
      const std::string range = request.Header("Range");
      EXPECT_GE(std::stoull(range.substr(6)), doneBytes) << range;
    }
  }
}

// An overlapped extraction stopped after the asset download failed is set going again when the
// workflow starts again: the wait after the download ends, with the asset extracted.
TEST(OverlappedWorkflowTest, AStartAfterTheExtractionWasStoppedExtractsTheAsset) {
  OverlappedPackage package;
  file_test::WriteFile(package.folder / "source/a.bin", dle_test::RandomContent(300000, 4));
  std::string error;
  ASSERT_TRUE(package.Serve(error)) << error;
  package.zip->SetFault([](const testing_support::RecordedRequest&, int)
                            -> std::optional<testing_support::ScriptedResponse> {
    return testing_support::ScriptedResponse{.status = 404};
  });
  ASSERT_EQ(package.Run(), PDM_STATUS_STOPPED_WITH_ERROR);
  {
    NamedLockGuard guard(package.manager.handle->lock);
    package.manager.handle->performClientAction(PDM_ACTION_CANCEL);
  }
  ASSERT_EQ(package.manager.handle->extractManager->state(), EXTRACT_STOP_REQUESTED);

  package.zip->SetFault({});
  ASSERT_EQ(startPackageDownloadManager(&package.manager.handle), 0);
  EXPECT_EQ(package.manager.WaitForEnd(), PDM_STATUS_COMPLETED_EXTRACTED);
  EXPECT_TRUE(file_test::ReadFile(package.folder / "extracted/a.bin") ==
              file_test::ReadFile(package.folder / "source/a.bin"));
}

// An extraction stopped while the asset downloads ends the wait after the download, and the
// workflow says that the asset was not extracted.
TEST(OverlappedWorkflowTest, AStoppedExtractionEndsTheWaitAfterTheDownload) {
  OverlappedPackage package;
  file_test::WriteFile(package.folder / "source/a.bin", dle_test::RandomContent(300000, 6));
  std::string error;
  ASSERT_TRUE(package.Serve(error)) << error;
  // Slow enough to be stopped while it downloads.
  package.zip->SetFault([](const testing_support::RecordedRequest& request, int)
                            -> std::optional<testing_support::ScriptedResponse> {
    if (request.method == "GET") std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return std::nullopt;
  });
  ASSERT_TRUE(package.Start());
  ASSERT_TRUE(testing_support::WaitFor(
      [&] { return package.manager.handle->extractManager->state() == EXTRACT_RUNNING; }));
  {
    NamedLockGuard guard(package.manager.handle->lock);
    package.manager.handle->extractManager->stop();
  }
  EXPECT_EQ(package.manager.WaitForEnd(), PDM_STATUS_COMPLETED_EXTRACTION_FAILED);
}

}  // namespace
}  // namespace zelvo::PackageDownloadManager
