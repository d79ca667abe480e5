#include <gtest/gtest.h>

#include <string>

#include "download/engine/engine_test_server.h"
#include "download/pdm/package_download_manager.h"
#include "download/pdm/pdm_test_support.h"
#include "download/pdm/tools/package_fixture.h"
#include "tests/support/file_test_folder.h"

namespace zelvo::PackageDownloadManager {
namespace {

// The overlapped workflow unpacks the zip asset while it downloads, with the validation data's
// segment size (64 KiB here, not 2 MiB) numbering the segments.
TEST(OverlappedWorkflowTest, ExtractsTheAssetWhileItDownloads) {
  file_test::TempFolder folder;
  pdm_test::CapturedLog log;
  file_test::MakeFolder(folder / "source");
  file_test::MakeFolder(folder / "source/sub");
  file_test::WriteFile(folder / "source/sub/a.bin", dle_test::RandomContent(300000, 1));
  file_test::WriteFile(folder / "source/b.txt", std::string(150000, 'b'));
  file_test::MakeFolder(folder / "package");
  pdm_fixture::PackageFixtureOptions options;
  options.extractAction = false;
  pdm_fixture::PackageFixture fixture;
  std::string error;
  ASSERT_TRUE(pdm_fixture::WritePackageFixture(folder / "source", folder / "package", options,
                                               fixture, error))
      << error;
  testing_support::LoopbackHttpServer server;
  dle_test::RangeFileServer zip(server, "/pkg/package.zip",
                                file_test::ReadFile(fixture.packagePath));
  dle_test::RangeFileServer validation(server, "/pkg/package.xml",
                                       file_test::ReadFile(fixture.validationPath));

  pdm_test::ManagerUnderTest manager;
  PdmInitData data;
  initPdmInitData(data);
  data.workflowType = PDM_WORKFLOW_PACKAGE_DATA_OVERLAPPED;
  data.initiatorUrl = server.BaseUrl() + "/pkg/manifest.xml";
  data.initiatorData = fixture.manifestXml;
  data.assetBaseUrl = server.BaseUrl() + "/pkg";
  file_test::MakeFolder(folder / "operation");
  data.operationUrl = folder / "operation";
  data.extractionFolder = folder / "extracted";
  data.preferences.overlappedExtraction = true;
  ASSERT_EQ(initPackageDownloadManager(&manager.handle, data), 0);
  ASSERT_EQ(startPackageDownloadManager(&manager.handle), 0);
  EXPECT_EQ(manager.WaitForEnd(), PDM_STATUS_COMPLETED_EXTRACTED);
  EXPECT_TRUE(file_test::ReadFile(folder / "extracted/sub/a.bin") ==
              file_test::ReadFile(folder / "source/sub/a.bin"));
  EXPECT_TRUE(file_test::ReadFile(folder / "extracted/b.txt") == std::string(150000, 'b'));
  EXPECT_EQ(manager.Status().extractionProgress, 450000u);
}

}  // namespace
}  // namespace zelvo::PackageDownloadManager
