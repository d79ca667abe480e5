/*
 * Exercises the manager through its plain functions against a loopback HTTP server and a temporary
 * folder, and calls the manifest and signer checks directly on bare instances. A full run builds
 * init data, inits, starts, waits for an end status and then compares status, error record and the
 * file on disk. The captured log shows what return codes do not, such as the reason for a
 * rejection or the order in which threads ended. The manager wrapper destroys its manager when it
 * goes out of scope, so cancel and join run at the end of these tests too.
 */
#include "download/pdm/package_download_manager.h"

#include <gtest/gtest.h>

#include "download/engine/engine_test_server.h"
#include "download/pdm/manifest.h"
#include "download/pdm/pdm_test_support.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/wait_for.h"

namespace zelvo::PackageDownloadManager {
namespace {

using pdm_test::ManagerUnderTest;

class PackageDownloadManagerTest : public ::testing::Test {
 protected:
  // Signature checking keeps its default of on, so a test that expects an unsigned file to
  // complete has to switch it off.
  PdmInitData FileInit(const std::string& url) {
    PdmInitData data;
    initPdmInitData(data);
    data.workflowType = PDM_WORKFLOW_FILE;
    data.initiatorUrl = url;
    data.operationUrl = folder_ / "out";
    // The address of a fixture member is passed on; the fixture outlives a manager that is local
    // to a test body.
    data.intercept = &intercept_;
    return data;
  }

  file_test::TempFolder folder_;
  pdm_test::CapturedLog log_;
  pdm_test::RecordingIntercept intercept_;
};

TEST_F(PackageDownloadManagerTest, InitChecksTheRecordForItsWorkflow) {
  struct Case {
    int32_t type;
    const char* initiatorUrl;
    const char* operationUrl;
    const char* initiatorData;
    int32_t result;
    const char* error;
  };
  // A rejected row lacks just one thing that its type needs, so the expected message names the
  // check that fired. The last row has a type that the checks do not know and passes with an
  // operation URL alone.
  const Case cases[] = {
      {PDM_WORKFLOW_FILE, "", "/op", "", -10, "the initiator URL is empty"},
      {PDM_WORKFLOW_FILE, "http://h/f", "/op", "", 0, nullptr},
      {PDM_WORKFLOW_PACKAGE, "", "/op", "", -10, "the initiator URL is empty"},
      {PDM_WORKFLOW_PACKAGE, "http://h/m.xml", "", "", -10, "the operation URL is empty"},
      {PDM_WORKFLOW_PACKAGE_DATA, "", "/op", "", -10, "the initiator data is empty"},
      {PDM_WORKFLOW_PACKAGE_DATA, "", "/op", "<manifest/>", 0, nullptr},
      {PDM_WORKFLOW_PACKAGE_DATA_OVERLAPPED, "", "", "<manifest/>", -10,
       "the operation URL is empty"},
      {7, "", "/op", "", 0, nullptr},
  };
  for (const Case& test : cases) {
    ManagerUnderTest manager;
    PdmInitData data;
    initPdmInitData(data);
    data.workflowType = test.type;
    data.initiatorUrl = test.initiatorUrl;
    data.operationUrl = test.operationUrl;
    data.initiatorData = test.initiatorData;
    EXPECT_EQ(initPackageDownloadManager(&manager.handle, data), test.result) << test.type;
    if (test.error != nullptr) {
      EXPECT_TRUE(log_.Contains(std::string("Failed to Init PDM instance as ") + test.error));
    }
  }
}

TEST_F(PackageDownloadManagerTest, RecordsStartWithTheirDefaults) {
  PdmInitData data;
  // Moved away from their defaults first, to show that the init function overwrites a used record
  // and does not depend on a new one.
  data.workflowType = 3;
  data.verifySignature = false;
  initPdmInitData(data);
  EXPECT_EQ(data.workflowType, PDM_WORKFLOW_FILE);
  EXPECT_TRUE(data.verifySignature);
  EXPECT_EQ(data.extractionOption, -1);
  EXPECT_EQ(data.preferences.segmentSize, 0x200000u);
  PdmErrorInfo error;
  initPdmErrorInfo(error, -3, false, "P:-3");
  EXPECT_EQ(error.code, -3);
  EXPECT_FALSE(error.userRetryable);
  EXPECT_EQ(error.codeList, "P:-3");
}

TEST_F(PackageDownloadManagerTest, StartFollowsInitAndRunsOnce) {
  testing_support::LoopbackHttpServer server;
  // Slow enough to be running when it is started again; the engine waits for it on destroy.
  server.Script("GET", "/slow.bin", {.body = "late", .delayMs = 1000});
  ManagerUnderTest manager;
  const PdmStatus before = manager.Status();
  // Progress is -1 rather than 0 before a start, and an error record without an error counts as
  // retryable.
  EXPECT_EQ(before.progress, -1);
  EXPECT_EQ(before.status, PDM_STATUS_READY);
  EXPECT_EQ(manager.Error().code, 0);
  EXPECT_TRUE(manager.Error().userRetryable);

  // The handle is valid but has no init data yet, which gives -40 and not the -1 of a null handle.
  EXPECT_EQ(startPackageDownloadManager(&manager.handle), -40);
  PdmInitData data = FileInit(server.BaseUrl() + "/slow.bin");
  data.preferences.isSingleStreamFileDownload = true;
  ASSERT_EQ(initPackageDownloadManager(&manager.handle, data), 0);
  ASSERT_EQ(startPackageDownloadManager(&manager.handle), 0);
  // The first start set the word to running before it returned, so this one is refused even if the
  // thread has not run a step yet.
  EXPECT_EQ(startPackageDownloadManager(&manager.handle), 30);
  EXPECT_TRUE(log_.Contains("PDM is either running already or closed"));
  // No wait is needed, as start prepares the operation folder itself, ahead of making the thread.
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "out"));
}

TEST_F(PackageDownloadManagerTest, DestroyWithoutStartWarnsAboutTheThread) {
  // Held by pointer so that the destructor runs before the log is read. There is no thread to
  // join, so stopping it fails and logs the warning.
  ManagerUnderTest* manager = new ManagerUnderTest;
  delete manager;
  EXPECT_TRUE(log_.Contains("Failed to wait for the thread. Error Code"));
}

TEST_F(PackageDownloadManagerTest, AWorkflowWithoutStatesCompletesAtOnce) {
  ManagerUnderTest manager;
  PdmInitData data;
  initPdmInitData(data);
  // Init accepts type 9 because no check names it. The workflow then has nothing to do and
  // completes, with progress still at its initial -1.
  data.workflowType = 9;
  data.operationUrl = folder_.path();
  ASSERT_EQ(initPackageDownloadManager(&manager.handle, data), 0);
  ASSERT_EQ(startPackageDownloadManager(&manager.handle), 0);
  EXPECT_EQ(manager.WaitForEnd(), PDM_STATUS_COMPLETED);
  EXPECT_EQ(manager.Status().progress, -1);
}

TEST_F(PackageDownloadManagerTest, DestroyWhilePausedWithAnErrorCancelsAndJoins) {
  testing_support::LoopbackHttpServer server;
  dle_test::RangeFileServer file(server, "/f.bin", dle_test::RandomContent(300000));
  file.SetFault([](const testing_support::RecordedRequest& request, int)
                    -> std::optional<testing_support::ScriptedResponse> {
    // GET answers are held back for 1.5 seconds, so the download is still in progress when the
    // error is injected below. Requests with other methods are not delayed.
    if (request.method == "GET") return testing_support::ScriptedResponse{.delayMs = 1500};
    return std::nullopt;
  });
  auto manager = std::make_unique<ManagerUnderTest>();
  ASSERT_EQ(initPackageDownloadManager(&manager->handle, FileInit(server.BaseUrl() + "/f.bin")), 0);
  ASSERT_EQ(startPackageDownloadManager(&manager->handle), 0);
  FileDownloader& downloader = manager->handle->fileDownloader;
  // The error has to reach a download that is under way, so the test waits for that state before
  // it sends one.
  ASSERT_TRUE(testing_support::WaitFor([&] { return downloader.state() == FD_STATE_DOWNLOADING; }));
  dle::DleErrorRecord record;
  record.code = dle::ERROR_NETWORK_UNAVAILABLE;
  record.extendedCode = 6;
  record.userRetryable = true;
  // Handing the record straight to the downloader's event handler stands in for a real loss of
  // network.
  downloader.onEvent(dle::DLE_EVENT_ERROR, &record, sizeof record);

  ASSERT_EQ(manager->WaitForEnd(), PDM_STATUS_PAUSED_WITH_ERROR);
  const PdmErrorInfo error = manager->Error();
  EXPECT_EQ(error.code, -50);
  EXPECT_TRUE(error.userRetryable);
  // The extended code 6 set above comes back after PS, and the error itself shows as -50.
  EXPECT_EQ(error.codeList, "P:-50,PS:6,G:-50");
  EXPECT_EQ(error.failedUrl, server.BaseUrl() + "/f.bin");
  ASSERT_EQ(intercept_.errors().size(), 1u);

  // Paused with an error is not an ended state, so destroy sends the cancel action and joins a
  // thread that is still alive. The absence of the warning shows that the join succeeded.
  manager.reset();
  EXPECT_FALSE(log_.Contains("Failed to wait for the thread"));
}

TEST_F(PackageDownloadManagerTest, ASingleFileDownloadsAndItsSignerIsChecked) {
  testing_support::LoopbackHttpServer server;
  const std::string content = dle_test::RandomContent(200000);
  dle_test::RangeFileServer file(server, "/dir/f.bin", content);
  for (const bool verify : {false, true}) {
    // One intercept per pass keeps the progress of the first run out of the second.
    pdm_test::RecordingIntercept intercept;
    ManagerUnderTest manager;
    PdmInitData data = FileInit(server.BaseUrl() + "/dir/f.bin");
    data.verifySignature = verify;
    data.intercept = &intercept;
    // An empty name takes the last part of the URL, so /dir/f.bin lands in out/f.bin; a given name
    // replaces it. The two passes write different files, so the second cannot pass on what the
    // first left behind.
    data.targetFileName = verify ? "checked.bin" : "";
    ASSERT_EQ(initPackageDownloadManager(&manager.handle, data), 0);
    ASSERT_EQ(startPackageDownloadManager(&manager.handle), 0);
    const int32_t status = manager.WaitForEnd();
    const std::string path = folder_ / (verify ? "out/checked.bin" : "out/f.bin");
    // Compared in both passes: the signer check comes after the download, and a refused file stays
    // on disk.
    EXPECT_TRUE(file_test::ReadFile(path) == content);
    if (verify) {
      // The file carries no signature, so the check refuses it.
      EXPECT_EQ(status, PDM_STATUS_STOPPED_WITH_ERROR);
      EXPECT_EQ(manager.Error().code, PDM_ERROR_SIGNER);
      EXPECT_EQ(manager.Error().codeList, "P:-220");
      // Fetching the same unsigned file again would not change the outcome, so the error is not
      // offered for retry.
      EXPECT_FALSE(manager.Error().userRetryable);
    } else {
      EXPECT_EQ(status, PDM_STATUS_COMPLETED);
      EXPECT_EQ(manager.Status().progress, 100);
      ASSERT_FALSE(intercept.progress().empty());
      EXPECT_EQ(intercept.progress().back(), 100);
    }
  }
}

TEST_F(PackageDownloadManagerTest, AStartAfterAFailedDownloadTriesItAgain) {
  testing_support::LoopbackHttpServer server;
  server.Script("GET", "/later.bin", {.status = 404});
  ManagerUnderTest manager;
  ASSERT_EQ(initPackageDownloadManager(&manager.handle, FileInit(server.BaseUrl() + "/later.bin")),
            0);
  // Changed in the instance directly, before start, while no manager thread exists that could read
  // it. The served content is unsigned and would otherwise end in a signer error.
  manager.handle->initData.verifySignature = false;
  ASSERT_EQ(startPackageDownloadManager(&manager.handle), 0);
  ASSERT_EQ(manager.WaitForEnd(), PDM_STATUS_STOPPED_WITH_ERROR);
  EXPECT_EQ(manager.Error().failedUrl, server.BaseUrl() + "/later.bin");

  const std::string content = dle_test::RandomContent(100000);
  // The same path that answered 404 now serves content, so the second start can succeed with
  // unchanged init data.
  dle_test::RangeFileServer file(server, "/later.bin", content);
  // Stopped with an error is a startable status. Start finds the downloader in an error state and
  // resets it before the new thread runs; otherwise the old failure would still be there.
  ASSERT_EQ(startPackageDownloadManager(&manager.handle), 0);
  ASSERT_EQ(manager.WaitForEnd(PDM_STATUS_COMPLETED), PDM_STATUS_COMPLETED);
  EXPECT_TRUE(file_test::ReadFile(folder_ / "out/later.bin") == content);
}

TEST_F(PackageDownloadManagerTest, TheManifestKeepsItsLastAsset) {
  PdmInstance instance;
  instance.initData.assetBaseUrl = "http://cdn.test/base";
  instance.manifestXml =
      "<manifest><version>2.1</version><asset_list>"
      "<asset><asset_type>ZIP</asset_type><asset_rel_path>/one.zip</asset_rel_path>"
      "<validation_data_rel_url>/one.xml</validation_data_rel_url><sequence_no>1</sequence_no>"
      "<asset_size>10</asset_size></asset>"
      "<asset><asset_type>BINARY</asset_type><asset_rel_path>/two.bin</asset_rel_path>"
      "<validation_data_rel_url>/two.xml</validation_data_rel_url><sequence_no>2</sequence_no>"
      "<asset_size>20</asset_size></asset>"
      "</asset_list></manifest>";
  // The second asset replaces the first, so the total is 20 and not the sum of 30. Its URL is the
  // base URL with the relative path appended.
  ASSERT_TRUE(parseDownloadManifest(instance, false));
  EXPECT_EQ(instance.manifestVersion, "2.1");
  ASSERT_TRUE(instance.asset);
  EXPECT_EQ(instance.asset->getAssetUrl(), "http://cdn.test/base/two.bin");
  EXPECT_EQ(instance.asset->getSequenceNumber(), 2);
  EXPECT_EQ(instance.statusCopy().totalSize, 20u);

  // Each row gets one step further than the one before: malformed XML, no version, no asset, an
  // asset that cannot be created.
  const struct {
    std::string xml;
    std::string error;
  } failures[] = {
      {"<manifest>", "Could not init xml parser with download manifest XML at <manifest>"},
      {"<manifest><asset_list/></manifest>", "Could not find manifest version"},
      {"<manifest><version>1</version></manifest>",
       "Could not find the asset info in manifest file"},
      {"<manifest><version>1</version><asset_list><asset><asset_type>zip</asset_type></asset>"
       "</asset_list></manifest>",
       "This asset type is not supported"},
  };
  for (const auto& failure : failures) {
    // A new instance for each row, so that nothing stored by an earlier parse can carry over.
    PdmInstance bad;
    bad.manifestXml = failure.xml;
    EXPECT_FALSE(parseDownloadManifest(bad, false));
    EXPECT_TRUE(log_.Contains(failure.error)) << failure.error;
  }
  PdmInstance missing;
  // The file was never written, so the parser fails on the path itself.
  missing.manifestFilePath = folder_ / "manifest.xml";
  EXPECT_FALSE(parseDownloadManifest(missing, true));
  EXPECT_TRUE(log_.Contains("Could not init xml parser with download manifest file at"));
}

TEST_F(PackageDownloadManagerTest, TheSignerCheckIsSkippedOnlyWhenNotAskedFor) {
  file_test::WriteFile(folder_ / "unsigned.bin", "plain bytes");
  PdmInstance instance;
  instance.assetFilePath = folder_ / "unsigned.bin";
  instance.initData.verifySignature = false;
  // The check is skipped when the caller honours the flag and the flag is off. The next call
  // ignores the flag and the last one has it on, so both inspect the file and refuse it for want
  // of a signature.
  EXPECT_TRUE(validateAssetSignature(instance, true));
  EXPECT_FALSE(validateAssetSignature(instance, false));
  instance.initData.verifySignature = true;
  EXPECT_FALSE(validateAssetSignature(instance, true));
}

// A start after the workflow stopped joins the thread of the earlier start first, also while
// that thread still sleeps through its cycle: two threads never run one workflow.
TEST_F(PackageDownloadManagerTest, AStartAfterAStopJoinsTheEarlierThreadFirst) {
  testing_support::LoopbackHttpServer server;
  server.Script("GET", "/later.bin", {.status = 404});
  ManagerUnderTest manager;
  // With a cycle of 300 ms the thread is likely still asleep when its final status becomes
  // visible, so the next start meets a live thread and has to join it.
  manager.handle->cycle = std::chrono::milliseconds(300);
  ASSERT_EQ(initPackageDownloadManager(&manager.handle, FileInit(server.BaseUrl() + "/later.bin")),
            0);
  manager.handle->initData.verifySignature = false;
  ASSERT_EQ(startPackageDownloadManager(&manager.handle), 0);
  ASSERT_EQ(manager.WaitForEnd(), PDM_STATUS_STOPPED_WITH_ERROR);

  const std::string content = dle_test::RandomContent(100000);
  dle_test::RangeFileServer file(server, "/later.bin", content);
  ASSERT_EQ(startPackageDownloadManager(&manager.handle), 0);
  ASSERT_EQ(manager.WaitForEnd(PDM_STATUS_COMPLETED), PDM_STATUS_COMPLETED);
  // A completed workflow can be started again as well; the list below shows that this run logs no
  // second finished download.
  ASSERT_EQ(startPackageDownloadManager(&manager.handle), 0);
  ASSERT_EQ(manager.WaitForEnd(PDM_STATUS_COMPLETED), PDM_STATUS_COMPLETED);
  // Called here and not left to the wrapper, so that the last thread is joined and its end is in
  // the log before the records are read. The handle is null afterwards, and destroying it again
  // does nothing.
  destroyPackageDownloadManager(&manager.handle);

  // Each thread ended before the next one ran a step.
  std::vector<std::string> ends;
  for (const auto& record : log_.Records()) {
    if (record.message.find("The manager thread ends") != std::string::npos ||
        record.message.find("Download Complete for the file") != std::string::npos) {
      ends.push_back(record.message.find("Download") == std::string::npos ? "end" : "done");
    }
  }
  // The first run fails and logs just its end, the second logs the finished download and then its
  // end, and the third adds the last end. Had the second thread started without the join, "done"
  // could come before the first "end".
  EXPECT_EQ(ends, (std::vector<std::string>{"end", "done", "end", "end"}));
}

}  // namespace
}  // namespace zelvo::PackageDownloadManager
