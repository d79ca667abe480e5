// The installer core's download steps driven through the real asset downloader against the
// services emulator: catalogue, bootstrap package, verified load of the package library.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "download/bootstrap/bootstrap_service_test_fixture.h"
#include "download/bootstrap/context_asset_downloader.h"
#include "installer/app/application_context.h"
#include "installer/workflow/workflow_manager.h"
#include "platform/settings/platform_settings.h"
#include "tests/support/fake_context.h"
#include "tests/support/test_host.h"
#include "tests/support/wait_for.h"

namespace bootstrap {
namespace {

class BootstrapWorkflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ServeBootstrapPackage(host_.folder() / "service", service_));
    TrustAnchors(std::string(ZOV_DORN_BOOTSTRAP_PACKAGE) + "/pki/anchors");
    const std::string bundle = host_.folder() / "Install.app";
    file_test::MakeFolder(bundle + "/Contents/Resources");
    ContextComponents components = neighbours_.components(bundle);
    components.assetDownloader = [] { return MakeContextAssetDownloader(); };
    ApplicationContext::setComponents(components);
    context_ = ApplicationContext::getInstance();
    ASSERT_TRUE(context_->initialize(0, nullptr));
    context_->isAdmin = true;
    context_->configXml.setValue("packageServiceUrl", service_.packageServiceUrl());
  }
  void TearDown() override {
    // Joins the download thread and unloads the library while the host's folders still exist.
    ApplicationContext::destroyInstance();
    ApplicationContext::setComponents({});
  }

  static void TrustAnchors(const std::string& folder) {
    platform::PlatformSettings settings = platform::GetPlatformSettings();
    settings.toolPaths["codesign"] = ZOV_CODESIGN_TOOL;
    settings.trustAnchorFolder = folder;
    settings.acceptedSignerOrganisations = {"zelvo orvane inc"};
    platform::SetPlatformSettingsForTesting(settings);
  }

  WorkflowManager& workflow() { return context_->workflowManager(); }

  // Runs one step from `state` as the workflow thread would.
  void Step(int32_t state) {
    workflow().setCurrentState(state);
    workflow().setCurrentUIAction(UI_ACTION_NONE);
    workflow().executeCurrentState();
  }
  // Waits until the download thread has moved on or reported a failure; false after a
  // generous while (no product time-out is involved). A failure's alert sets the wait for the
  // user before its code text, so the code text is what marks the report as complete.
  bool WaitForTheDownloadThread() {
    return testing_support::WaitFor([&] {
      return workflow().getCurrentState() != DOWNLOADING_DORN ||
             !workflow().getErrorCodeText().empty();
    });
  }

  std::string DownloadedLibrary() {
    return context_->getTempLocation() + "/OVWUR/OVWUR/ZelvoDORN.dylib";
  }
  // Whether this process has the library at `path` mapped, which only a load does.
  static bool IsMapped(const std::string& path) {
    return file_test::ReadFile("/proc/self/maps").find(path) != std::string::npos;
  }

  file_test::ScopedTestHost host_;
  fakes::FakeNeighbours neighbours_;
  BootstrapService service_;
  ApplicationContext* context_ = nullptr;
};

TEST_F(BootstrapWorkflowTest, DownloadStepsFetchTheCatalogueAndHandTheLibraryOver) {
  Step(DOWNLOAD_ZOV_APPLICATION_XML);

  ASSERT_EQ(DOWNLOAD_AND_LOAD_DORN, workflow().getCurrentState());
  EXPECT_EQ(0, workflow().getErrorCode());
  EXPECT_EQ(context_->getTempLocation() + "/applications.xml", workflow().applicationXmlPath);
  const auto queries = service_.server->requests().To(emulator::kPackageServicePath);
  ASSERT_EQ(1u, queries.size());
  EXPECT_NE(std::string::npos, queries[0].target.find("name=Orvane&name=OVWUR&"));
  const ZovApplication& application = workflow().zovApplication;
  EXPECT_EQ("3.1.0", application.bootstrapPackageVersion);
  EXPECT_EQ(service_.manifestUrl(), application.bootstrapPackageManifestUrl);
  EXPECT_EQ("7.0.0", application.desktopApplicationVersion);
  EXPECT_TRUE(neighbours_.journal.contains("Gateway::setSelfUpdateVersion(7.0.0)"));

  Step(DOWNLOAD_AND_LOAD_DORN);
  ASSERT_TRUE(WaitForTheDownloadThread());

  EXPECT_EQ(INSTALL_ZOV, workflow().getCurrentState());
  EXPECT_EQ(0, workflow().getErrorCode());
  EXPECT_EQ(5.0f, workflow().getInstallProgress());
  EXPECT_EQ(1u, service_.server->requests().CountTo("/packages/wur/manifest.xml"));
  EXPECT_EQ(file_test::ReadFile(service_.sourceFolder + "/OVWUR/ZelvoDORN.dylib"),
            file_test::ReadFile(DownloadedLibrary()));
  EXPECT_TRUE(IsMapped(DownloadedLibrary()));
}

TEST_F(BootstrapWorkflowTest, ALibraryFromAnUntrustedSignerIsNotLoaded) {
  // Anchors that do not lead to the package's signer.
  TrustAnchors(host_.folder() / "service");
  Step(DOWNLOAD_ZOV_APPLICATION_XML);
  ASSERT_EQ(DOWNLOAD_AND_LOAD_DORN, workflow().getCurrentState());

  Step(DOWNLOAD_AND_LOAD_DORN);
  ASSERT_TRUE(WaitForTheDownloadThread());

  EXPECT_EQ(DOWNLOADING_DORN, workflow().getCurrentState());
  EXPECT_EQ(UI_ACTION_WAITING_FOR_USER, workflow().getCurrentUIAction());
  EXPECT_EQ("P42", workflow().getErrorCodeText());
  EXPECT_EQ(1u, service_.server->requests().CountTo("/packages/wur/manifest.xml"));
  EXPECT_TRUE(std::filesystem::exists(DownloadedLibrary()));
  EXPECT_FALSE(IsMapped(DownloadedLibrary()));
}

}  // namespace
}  // namespace bootstrap
