/*
 * These tests drive the package workflows end to end and also check their reporting and state
 * lists directly. The end-to-end tests write a small package, serve it from a local emulator, run
 * a manager to its end and compare status, error, log, requests and files. Each one must start the
 * server before it builds its init data, since the URLs come from the running server. Several
 * change the manifest or the validation data first, so that one particular check has to refuse the
 * package. The remaining tests need no server: they call the workflow manager and the generator on
 * bare instances.
 */
#include "download/pdm/workflow.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "download/engine/engine_test_server.h"
#include "download/pdm/pdm_test_support.h"
#include "download/pdm/tools/package_fixture.h"
#include "emulator/services_emulator.h"
#include "tests/support/file_test_folder.h"

namespace zelvo::PackageDownloadManager {
namespace {

using pdm_test::ManagerUnderTest;

// A package of a few files written into the served folder under /pkg.
class PackageWorkflowTest : public ::testing::Test {
 protected:
  // The source tree stays on disk beside the packed one, so extracted files can be compared with
  // their originals. The out folder lies outside the served folder, and what a workflow writes
  // there never becomes something the server can hand out.
  void SetUp() override {
    std::filesystem::create_directories(folder_ / "src/sub");
    file_test::WriteFile(folder_ / "src/readme.txt", "hello");
    file_test::WriteFile(folder_ / "src/sub/data.bin", dle_test::RandomContent(300000));
    std::string error;
    ASSERT_TRUE(pdm_fixture::WritePackageFixture(folder_ / "src", folder_ / "served/pkg", options_,
                                                 fixture_, error))
        << error;
    std::filesystem::create_directories(folder_ / "out");
  }

  // Kept apart from SetUp so that a test can rewrite served files first. The root is the served
  // folder, which makes served/pkg reachable as /pkg.
  bool StartServer() {
    emulator::EmulatorOptions options;
    options.rootFolder = folder_ / "served";
    std::string error;
    server_ = emulator::StartServicesEmulator(options, error);
    return server_ != nullptr;
  }

  // Requires a started server, because it dereferences server_. The defaults describe the type
  // that fetches its manifest by URL; tests of the PACKAGE_DATA types replace workflowType and put
  // the manifest text in initiatorData.
  PdmInitData PackageInit() {
    PdmInitData data;
    initPdmInitData(data);
    data.workflowType = PDM_WORKFLOW_PACKAGE;
    data.initiatorUrl = server_->BaseUrl() + "/pkg/manifest.xml";
    data.assetBaseUrl = server_->BaseUrl() + "/pkg";
    data.operationUrl = folder_ / "out";
    data.intercept = &intercept_;
    // The same option went into writing the fixture, so the preference and the packed validation
    // data start from one segment size.
    data.preferences.segmentSize = options_.segmentSize;
    return data;
  }

  // Members are destroyed in reverse order: the server, declared last, stops before the folder it
  // serves is removed. Managers are locals of the test bodies and so end before the intercept they
  // point to.
  file_test::TempFolder folder_;
  pdm_test::CapturedLog log_;
  pdm_test::RecordingIntercept intercept_;
  pdm_fixture::PackageFixtureOptions options_;
  pdm_fixture::PackageFixture fixture_;
  std::unique_ptr<emulator::HttpServer> server_;
};

TEST_F(PackageWorkflowTest, APackageDownloadsValidatesAndExtracts) {
  ASSERT_TRUE(StartServer());
  std::string operationFolder;
  {
    // The inner scope ends the manager before the checks below it. The folder name is copied out
    // because the handle is gone by then.
    ManagerUnderTest manager;
    ASSERT_EQ(initPackageDownloadManager(&manager.handle, PackageInit()), 0);
    ASSERT_EQ(startPackageDownloadManager(&manager.handle), 0);
    operationFolder = manager.handle->operationFolder;
    EXPECT_EQ(operationFolder.rfind("/tmp/", 0), 0u);
    ASSERT_EQ(manager.WaitForEnd(), PDM_STATUS_COMPLETED) << manager.Error().codeList;
    EXPECT_EQ(manager.Status().progress, 100);
    EXPECT_EQ(manager.Status().totalSize, fixture_.packageSize);
    // The downloaded archive is still in the operation folder while the manager lives, even though
    // the workflow has completed.
    EXPECT_TRUE(file_test::ReadFile(operationFolder + "/package.zip") ==
                file_test::ReadFile(fixture_.packagePath));
  }
  // The temporary folder goes with the manager, while the extracted files in out remain.
  EXPECT_FALSE(std::filesystem::exists(operationFolder));
  EXPECT_EQ(file_test::ReadFile(folder_ / "out/readme.txt"), "hello");
  EXPECT_TRUE(file_test::ReadFile(folder_ / "out/sub/data.bin") ==
              file_test::ReadFile(folder_ / "src/sub/data.bin"));

  const std::vector<int32_t> progress = intercept_.progress();
  ASSERT_FALSE(progress.empty());
  // Strictly rising values mean that an unchanged percentage is not reported a second time.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_LT(progress[i - 1], progress[i]);
  // The manifest and the validation data each add 5, the asset 70 and the actions 20.
  for (int32_t mark : {5, 10, 80, 100}) {
    // The marks are running sums: 5, then 5+5, 10+70 and 80+20. Downloads may report values in
    // between, so the test looks for each mark anywhere in the list.
    EXPECT_NE(std::find(progress.begin(), progress.end(), mark), progress.end()) << mark;
  }
  EXPECT_TRUE(intercept_.errors().empty());
}

// The overlapped workflow skips its extraction with the download: the asset's actions unpack
// the file that is already there.
TEST_F(PackageWorkflowTest, APackageAlreadyInPlaceIsNotDownloadedAgain) {
  const struct {
    int32_t type;
    int32_t status;
  } cases[] = {{PDM_WORKFLOW_PACKAGE_DATA, PDM_STATUS_COMPLETED},
               {PDM_WORKFLOW_PACKAGE_DATA_OVERLAPPED, PDM_STATUS_COMPLETED_EXTRACTED}};
  ASSERT_TRUE(StartServer());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Without a fresh folder the readme extracted by the first case would satisfy the check of the
    // second.
    std::filesystem::remove_all(folder_ / "out");
    std::filesystem::create_directories(folder_ / "out");
    std::filesystem::copy_file(fixture_.packagePath, folder_ / "out/package.zip");
    // The server outlives both cases, so the count is taken before the run and must be the same
    // after it.
    const size_t assetRequests = server_->requests().CountTo("/pkg/package.zip");
    ManagerUnderTest manager;
    PdmInitData data = PackageInit();
    data.workflowType = c.type;
    data.initiatorData = fixture_.manifestXml;
    data.initiatorUrl = server_->BaseUrl() + "/pkg/catalogue";
    data.extractionFolder = folder_ / "out";
    ASSERT_EQ(initPackageDownloadManager(&manager.handle, data), 0);
    ASSERT_EQ(startPackageDownloadManager(&manager.handle), 0);
    ASSERT_EQ(manager.WaitForEnd(), c.status) << manager.Error().codeList;
    EXPECT_EQ(manager.Status().progress, 100);
    EXPECT_TRUE(log_.Contains("Asset is already downloaded and validated at"));
    EXPECT_EQ(server_->requests().CountTo("/pkg/package.zip"), assetRequests);
    EXPECT_EQ(file_test::ReadFile(folder_ / "out/readme.txt"), "hello");
  }
  // The validation data is still fetched, once for each of the two cases: the file in place is
  // checked against it.
  EXPECT_EQ(server_->requests().CountTo("/pkg/package.xml"), 2u);
}

TEST_F(PackageWorkflowTest, AnArchiveThatCannotBeExtractedStopsTheWorkflow) {
  // Validation data and manifest for bytes that are no zip archive.
  file_test::WriteFile(folder_ / "out/package.zip", dle_test::RandomContent(70000));
  // The validation data is rewritten for the random bytes and the manifest gets their size. The
  // file in out therefore passes as already downloaded, and the run gets as far as the extraction.
  MD5Validator validator;
  ASSERT_TRUE(validator.generateValidationInfo(folder_ / "out/package.zip",
                                               fixture_.validationPath, options_.segmentSize));
  std::string manifest = fixture_.manifestXml;
  const std::string size = std::to_string(fixture_.packageSize);
  // If the size were not found, find would give npos and replace would throw std::out_of_range, so
  // the test cannot go on with an unchanged manifest.
  manifest.replace(manifest.find(size), size.size(), "70000");
  ASSERT_TRUE(StartServer());
  ManagerUnderTest manager;
  PdmInitData data = PackageInit();
  data.workflowType = PDM_WORKFLOW_PACKAGE_DATA;
  data.initiatorData = manifest;
  ASSERT_EQ(initPackageDownloadManager(&manager.handle, data), 0);
  ASSERT_EQ(startPackageDownloadManager(&manager.handle), 0);
  ASSERT_EQ(manager.WaitForEnd(), PDM_STATUS_STOPPED_WITH_ERROR);
  EXPECT_EQ(manager.Error().code, PDM_ERROR_EXTRACT);
  EXPECT_EQ(manager.Error().codeList, "P:-230");
  EXPECT_TRUE(log_.Contains("Error in unZip even after 3 attempts"));
  // The three attempts named in the log lead to a single reported error.
  ASSERT_EQ(intercept_.errors().size(), 1u);
  // In this workflow type the validation data and the asset alone bring progress to 100, so
  // failing actions do not show in it.
  EXPECT_EQ(manager.Status().progress, 100);
}

TEST_F(PackageWorkflowTest, ValidationDataTheEngineCannotUseIsRefused) {
  struct Case {
    uint32_t segmentSize;
    const char* error;
  };
  // Segments the engine would clamp could never match the validation data.
  const Case cases[] = {{1024, "The segment size 1024 of the validation data cannot be downloaded"},
                        {0x800000, "The segment size 8388608 of the validation data cannot be downloaded"}};
  ASSERT_TRUE(StartServer());
  for (const Case& test : cases) {
    zelvo::PackageDownloadManager::MD5Validator validator;
    // Overwrites the served validation data before this pass starts its manager; the package
    // itself stays as it was.
    ASSERT_TRUE(validator.generateValidationInfo(fixture_.packagePath, fixture_.validationPath,
                                                 test.segmentSize));
    ManagerUnderTest manager;
    ASSERT_EQ(initPackageDownloadManager(&manager.handle, PackageInit()), 0);
    ASSERT_EQ(startPackageDownloadManager(&manager.handle), 0);
    ASSERT_EQ(manager.WaitForEnd(), PDM_STATUS_STOPPED_WITH_ERROR);
    EXPECT_EQ(manager.Error().code, PDM_ERROR_UNUSABLE_DATA);
    // Just the P part appears. The PS and G parts, which carry engine codes, belong to errors that
    // came from the engine.
    EXPECT_EQ(manager.Error().codeList, "P:-3");
    EXPECT_TRUE(log_.Contains(test.error));
  }
}

TEST_F(PackageWorkflowTest, AnAssetOfAnotherSizeThanItsValidationDataIsRefused) {
  ASSERT_TRUE(StartServer());
  ManagerUnderTest manager;
  PdmInitData data = PackageInit();
  data.workflowType = PDM_WORKFLOW_PACKAGE_DATA;
  data.initiatorData = fixture_.manifestXml;
  std::string& manifest = data.initiatorData;
  const std::string size = std::to_string(fixture_.packageSize);
  // One byte more is enough for a refusal: the two sizes must be equal. The reference edits the
  // init data in place, before init receives it.
  manifest.replace(manifest.find(size), size.size(), std::to_string(fixture_.packageSize + 1));
  ASSERT_EQ(initPackageDownloadManager(&manager.handle, data), 0);
  ASSERT_EQ(startPackageDownloadManager(&manager.handle), 0);
  ASSERT_EQ(manager.WaitForEnd(), PDM_STATUS_STOPPED_WITH_ERROR);
  EXPECT_EQ(manager.Error().code, PDM_ERROR_UNUSABLE_DATA);
  EXPECT_TRUE(log_.Contains("The size of asset does not match with the size in the validator"));
}

TEST_F(PackageWorkflowTest, AnAssetUrlThatNamesNoFileIsRefused) {
  ASSERT_TRUE(StartServer());
  ManagerUnderTest manager;
  PdmInitData data = PackageInit();
  data.workflowType = PDM_WORKFLOW_PACKAGE_DATA;
  data.initiatorData = fixture_.manifestXml;
  const std::string path = "/package.zip";
  // The last segment of the URL becomes "..", which would name a folder and not a file to write
  // to.
  data.initiatorData.replace(data.initiatorData.find(path), path.size(), "/sub/..");
  ASSERT_EQ(initPackageDownloadManager(&manager.handle, data), 0);
  ASSERT_EQ(startPackageDownloadManager(&manager.handle), 0);
  ASSERT_EQ(manager.WaitForEnd(), PDM_STATUS_STOPPED_WITH_ERROR);
  EXPECT_EQ(manager.Error().code, PDM_ERROR_UNUSABLE_DATA);
  EXPECT_TRUE(log_.Contains("The asset file name '..' cannot be used"));
}

TEST(PackageWorkflowErrorTest, EngineErrorsBecomeManagerErrorsWithTheirCodes) {
  struct Case {
    int32_t engineCode;
    int32_t code;
  };
  // Three groups: -100 to -70 share -190, the next nine codes pass through unchanged, and the last
  // four fall to -210.
  const Case cases[] = {{-100, -190}, {-90, -190}, {-80, -190}, {-70, -190}, {-60, -60},
                        {-50, -50},   {-45, -45},  {-30, -30},  {-20, -20},  {-15, -15},
                        {-10, -10},   {-8, -8},    {-4, -4},    {-40, -210}, {-7, -210},
                        {-55, -210},  {-9, -210}};
  for (const Case& test : cases) {
    // The log is new for each case, since the message of -100 must be absent from the others. A
    // new instance and intercept likewise keep the error count at one.
    pdm_test::CapturedLog log;
    pdm_test::RecordingIntercept intercept;
    PdmInstance instance;
    instance.initData.intercept = &intercept;
    dle::DleErrorRecord record{.code = test.engineCode, .extendedCode = 17, .userRetryable = false};
    // The downloader has to receive the event first: reportDownloadError takes the engine's codes
    // from it. For -100 with extended code 17 the list reads "P:-190,PS:17,G:-100".
    instance.fileDownloader.onEvent(dle::DLE_EVENT_ERROR, &record, sizeof record);
    PDMWorkflowManager::reportDownloadError(instance);
    const PdmErrorInfo error = instance.errorCopy();
    EXPECT_EQ(error.code, test.code) << test.engineCode;
    EXPECT_EQ(error.codeList, "P:" + std::to_string(test.code) + ",PS:17,G:" +
                                  std::to_string(test.engineCode));
    EXPECT_EQ(instance.statusWord(), PDM_STATUS_STOPPED_WITH_ERROR);
    EXPECT_EQ(instance.statusCopy().status, PDM_STATUS_STOPPED_WITH_ERROR);
    ASSERT_EQ(intercept.errors().size(), 1u);
    EXPECT_EQ(intercept.errors()[0].code, test.code);
    EXPECT_EQ(log.Contains("File already exist. This should not happen"), test.engineCode == -100);
  }
}

TEST(PackageWorkflowProgressTest, EachStateAddsItsShareAndProgressNeverFalls) {
  pdm_test::RecordingIntercept intercept;
  PdmInstance instance;
  instance.initData.workflowType = PDM_WORKFLOW_PACKAGE;
  instance.initData.intercept = &intercept;
  PDMWorkflowManager::reportProgress(instance, DOWNLOAD_ASSET_MANIFEST, 100, true);
  PDMWorkflowManager::reportProgress(instance, PARSE_ASSET_MANIFEST, 100, true);
  PDMWorkflowManager::reportProgress(instance, DOWNLOAD_ASSET_VALIDATION, 30, false);
  PDMWorkflowManager::reportProgress(instance, DOWNLOAD_ASSET_VALIDATION, 100, true);
  PDMWorkflowManager::reportProgress(instance, DOWNLOAD_ASSET, 50, false);
  // This works out to 10 + 20% of 70 = 24, below the 45 already reported, so it is dropped.
  PDMWorkflowManager::reportProgress(instance, DOWNLOAD_ASSET, 20, false);  // a restart
  PDMWorkflowManager::reportProgress(instance, DOWNLOAD_ASSET, 100, true);
  PDMWorkflowManager::reportProgress(instance, EXECUTE_ASSET_ACTIONS, 100, true);
  // Parsing the manifest adds nothing, so it leaves no entry. 30% of the validation share of 5 is
  // 1.5, and 5 + 1.5 is cut to 6; half of the asset's 70 gives 10 + 35 = 45.
  EXPECT_EQ(intercept.progress(), (std::vector<int32_t>{5, 6, 10, 45, 80, 100}));

  // A plain file has the asset as its whole progress, so 37 stays 37. The package data type has no
  // manifest download, and its two downloads together reach 100.
  PdmInstance file;
  file.initData.workflowType = PDM_WORKFLOW_FILE;
  PDMWorkflowManager::reportProgress(file, DOWNLOAD_ASSET, 37, false);
  EXPECT_EQ(file.statusCopy().progress, 37);
  PdmInstance data;
  data.initData.workflowType = PDM_WORKFLOW_PACKAGE_DATA;
  PDMWorkflowManager::reportProgress(data, DOWNLOAD_ASSET_VALIDATION, 100, true);
  PDMWorkflowManager::reportProgress(data, DOWNLOAD_ASSET, 100, true);
  EXPECT_EQ(data.statusCopy().progress, 100);
}

TEST(PackageWorkflowStatesTest, EachTypeRunsItsStatesInOrder) {
  PdmInstance instance;
  PDMWorkflowGenerator generator;
  EXPECT_FALSE(generator.getStateList(nullptr));
  // The numbers are PdmWorkflowState values. Type 0 begins with the manifest download, types 2 and
  // 3 with parsing it; type 3 puts the asset download (6) between the start (5) and the wait (7)
  // of the extraction, and type 1 alone has the signature check (8).
  const std::vector<std::pair<int32_t, std::vector<int32_t>>> lists = {
      {0, {0, 1, 2, 3, 6, 9, 10}},
      {1, {6, 8, 10}},
      {2, {1, 2, 3, 4, 6, 9, 10}},
      {3, {1, 2, 3, 4, 5, 6, 7, 9, 10}},
      {4, {}}};
  for (const auto& [type, states] : lists) {
    instance.initData.workflowType = type;
    // An empty list, as for type 4, still counts as success. One generator serves all types, so
    // each call must replace the previous list and not append to it.
    ASSERT_TRUE(generator.getStateList(&instance));
    EXPECT_EQ(generator.stateList(), states) << type;
  }
}

}  // namespace
}  // namespace zelvo::PackageDownloadManager
