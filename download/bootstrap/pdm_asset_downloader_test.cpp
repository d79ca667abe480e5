/*
 * Runs PdmAssetDownloader against an emulated HTTP server and checks both what it downloads and
 * what it reports to its host. The fixture serves a bootstrap package, and TestHost hands the
 * downloader its settings and records errors in a Reports object that the test reads afterwards.
 * Faults added to the server by path make chosen requests fail or stall. The tests cover a full
 * catalogue and package download, failure followed by a retry, shutdown during a transfer and a
 * manager that cannot be set up. The error code mapping is checked on its own, without a server.
 */
#include "download/bootstrap/pdm_asset_downloader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "download/bootstrap/bootstrap_service_test_fixture.h"
#include "tests/support/test_host.h"
#include "tests/support/wait_for.h"

namespace bootstrap {
namespace {

TEST(MapPdmErrorTest, GivesTheWorkflowCode) {
  // The negative codes in the first two rows each have a workflow code of their own. The three
  // codes in the last row, one of them positive, share 201.
  const std::pair<int32_t, int32_t> cases[] = {
      {0, 0},     {-230, 46}, {-220, 203}, {-190, 204}, {-60, 205}, {-50, 206}, {-45, 207},
      {-30, 208}, {-20, 209}, {-15, 210},  {-10, 211},  {-8, 212},  {-4, 213},  {-3, 214},
      {-201, 201}, {-1, 201}, {7, 201},
  };
  for (const auto& [pdmCode, workflowCode] : cases) {
    EXPECT_EQ(mapPdmErrorToWorkflowError(pdmCode), workflowCode) << pdmCode;
  }
}

// Kept outside the host because the downloader owns the host, while the test still needs the
// results. The flag is atomic since a test sets it while a download runs on another thread; the
// vectors are read only after the download has returned.
struct Reports {
  std::vector<std::pair<int32_t, bool>> errors;
  std::vector<std::string> details;
  std::atomic<bool> quitting{false};
};

class TestHost : public AssetDownloaderHost {
 public:
  TestHost(Reports& reports, std::string serviceUrl, std::string tempFolder)
      : reports_(reports), serviceUrl_(std::move(serviceUrl)), tempFolder_(std::move(tempFolder)) {}
  tarvo::Logger* logger() override { return nullptr; }
  std::string packageServiceUrl() override { return serviceUrl_; }
  std::string versionToInstall() override { return ""; }
  std::string osVersion() override { return "14.2.0"; }
  std::string platformId() override { return "osx10"; }
  std::string tempFolder() override { return tempFolder_; }
  std::string configManifestUrl() override { return "https://m/x.xml"; }
  std::string proxyUserName() override { return ""; }
  std::string proxyPassword() override { return ""; }
  void setErrorDetail(const std::string& detail) override { reports_.details.push_back(detail); }
  void handleError(int32_t code, bool retryable) override {
    reports_.errors.emplace_back(code, retryable);
  }
  bool isShuttingDown() override { return reports_.quitting; }

 private:
  Reports& reports_;
  std::string serviceUrl_;
  std::string tempFolder_;
};

class AssetDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_test::MakeFolder(temp_);
    // A fatal assertion inside a helper only leaves the helper. This wrapper makes SetUp stop as
    // well, so the lines below never use a service that failed to start.
    ASSERT_NO_FATAL_FAILURE(ServeBootstrapPackage(folder_.path(), service_));
    server_ = service_.server.get();
    downloader_ = std::make_unique<PdmAssetDownloader>(
        std::make_unique<TestHost>(reports_, service_.packageServiceUrl(), temp_),
        std::chrono::milliseconds(5));
  }

  // The download engine logs into the console user's Logs folder: the host's, not root's.
  file_test::ScopedTestHost host_;
  file_test::TempFolder folder_;
  // Members are built in the order of declaration, so this must stay below folder_. In the same
  // way downloader_ comes last and is destroyed first, while the reports its host refers to still
  // exist.
  const std::string temp_ = folder_ / "temp";
  BootstrapService service_;
  emulator::HttpServer* server_ = nullptr;
  Reports reports_;
  std::unique_ptr<PdmAssetDownloader> downloader_;
};

TEST_F(AssetDownloaderTest, DownloadsTheCatalogueAndTheBootstrapPackage) {
  std::string path;
  ASSERT_TRUE(downloader_->downloadApplicationsXml(path));
  EXPECT_EQ(path, temp_ + "/applications.xml");
  // The last query is compared as a whole string, so parameter order counts, and the version and
  // platform must be the ones TestHost returns.
  const auto queries = server_->requests().To(emulator::kPackageServicePath);
  ASSERT_FALSE(queries.empty());
  EXPECT_EQ(queries.back().target,
            std::string(emulator::kPackageServicePath) +
                "?name=Orvane&name=OVWUR&osVersion=14.2.0&platform=osx10");

  ZovApplication application;
  ASSERT_EQ(downloader_->parseApplicationsXml(application, path, 0), 0);
  EXPECT_EQ(application.bootstrapPackageVersion, "3.1.0");
  EXPECT_EQ(application.bootstrapPackageManifestUrl,
            server_->BaseUrl() + "/packages/wur/manifest.xml");

  const std::string target = folder_ / "work";
  file_test::MakeFolder(target);
  ASSERT_TRUE(downloader_->downloadBootstrapPackage(application.bootstrapPackageManifestUrl, target));
  EXPECT_TRUE(reports_.errors.empty());
  EXPECT_EQ(file_test::ReadFile(target + "/OVWUR/ZelvoDORN.dylib"),
            file_test::ReadFile(service_.sourceFolder + "/OVWUR/ZelvoDORN.dylib"));
}

TEST_F(AssetDownloaderTest, ReportsAFailedDownloadAndSucceedsOnRetry) {
  // A fault applies to one numbered request. Covering 1 to 20 means that a downloader which
  // repeats the request within one call still meets the 404.
  for (size_t request = 1; request <= 20; ++request) {
    server_->faults().Add(emulator::kPackageServicePath, request, emulator::Fault::Status(404));
  }
  std::string path;
  EXPECT_FALSE(downloader_->downloadApplicationsXml(path));
  ASSERT_EQ(reports_.errors.size(), 1u);
  EXPECT_NE(reports_.errors[0].first, 0);

  // The same downloader object is used again, so a failed call must leave nothing behind that
  // blocks the next one. The error count staying at 1 shows that the success reports nothing.
  server_->faults().Clear();
  EXPECT_TRUE(downloader_->downloadApplicationsXml(path));
  EXPECT_EQ(file_test::ReadFile(path).find("<name>OVWUR</name>") != std::string::npos, true);
  EXPECT_EQ(reports_.errors.size(), 1u);

  const std::string target = folder_ / "work";
  file_test::MakeFolder(target);
  const std::string manifestUrl = server_->BaseUrl() + "/packages/wur/manifest.xml";
  for (size_t request = 1; request <= 20; ++request) {
    server_->faults().Add("/packages/wur/manifest.xml", request, emulator::Fault::Status(404));
  }
  EXPECT_FALSE(downloader_->downloadBootstrapPackage(manifestUrl, target));
  ASSERT_EQ(reports_.errors.size(), 2u);
  EXPECT_NE(reports_.errors[1].first, 0);
  server_->faults().Clear();
  EXPECT_TRUE(downloader_->downloadBootstrapPackage(manifestUrl, target));
  EXPECT_EQ(reports_.errors.size(), 2u);
}

TEST_F(AssetDownloaderTest, QuittingDuringAStalledDownloadWaitsForNothing) {
  // The service holds its answer far longer than the test may take.
  emulator::Fault stall;
  stall.delayMs = 600000;
  server_->faults().AddAlways("/packages/wur/manifest.xml", stall);
  const std::string target = folder_ / "work";
  file_test::MakeFolder(target);
  // The future of std::async joins its thread when destroyed, so the captured target outlives the
  // download even if an assertion below ends the test early.
  auto download = std::async(std::launch::async, [&] {
    return downloader_->downloadBootstrapPackage(
        server_->BaseUrl() + "/packages/wur/manifest.xml", target);
  });
  // Waiting until the server has seen the request puts the shutdown in the middle of the transfer
  // instead of before its start.
  ASSERT_TRUE(testing_support::WaitFor(
      [&] { return !server_->requests().To("/packages/wur/manifest.xml").empty(); }));
  reports_.quitting = true;
  // Far below the network's time-outs, which are what a wait on the manager would meet.
  ASSERT_EQ(std::future_status::ready, download.wait_for(std::chrono::seconds(30)));
  EXPECT_FALSE(download.get());
  // The run is ending: there is nobody to show an error to.
  EXPECT_TRUE(reports_.errors.empty());
}

TEST_F(AssetDownloaderTest, ReportsAManagerThatCannotBeSetUp) {
  // The operation folder lies below a file, so the manager cannot make it.
  file_test::WriteFile(folder_ / "file", "x");
  PdmAssetDownloader downloader(
      std::make_unique<TestHost>(reports_, server_->BaseUrl() + emulator::kPackageServicePath,
                                 folder_ / "file/temp"),
      std::chrono::milliseconds(5));
  std::string path;
  EXPECT_FALSE(downloader.downloadApplicationsXml(path));
  // A manager without a manifest URL is refused at its initialisation.
  EXPECT_FALSE(downloader.downloadBootstrapPackage("", folder_ / "work"));
  // Both set-up failures give code 1 and are not retryable, but only one of the two calls also
  // sets a detail.
  const std::vector<std::pair<int32_t, bool>> expected{{1, false}, {1, false}};
  EXPECT_EQ(reports_.errors, expected);
  ASSERT_EQ(reports_.details.size(), 1u);
  EXPECT_EQ(reports_.details[0], "OVWURDownloadInitFailure");
}

}  // namespace
}  // namespace bootstrap
