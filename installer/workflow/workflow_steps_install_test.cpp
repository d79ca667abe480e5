/*
 * Runs the install handlers one state at a time in a real ApplicationContext and WorkflowManager,
 * with fakes for the neighbours. Hooks, launches and fakes write to one shared journal; after a
 * step the tests read that journal, the state reached or the state blocks sent to the peer. The
 * context has to be built before the steps, which register their handlers with its workflow
 * manager. A handler only names the next state, so a test runs each state it wants explicitly.
 */
#include "installer/workflow/workflow_steps_install.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "installer/app/application_context.h"
#include "installer/install/suite/desktop_suite.h"
#include "installer/workflow/workflow_manager.h"
#include "tests/support/fake_context.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/test_host.h"

namespace {

class InstallStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZOV_TOLVEK_HUB", (host_.folder() / "hub/socket").c_str(), 1);
    const std::string bundle = host_.folder() / "Install.app";
    file_test::MakeFolder(bundle + "/Contents/Resources");
    ContextComponents components = neighbours_.components(bundle);
    // The suite's own product install is the one under test.
    components.productInstallManager = nullptr;
    components.desktopSuite.libraryPath = ZOV_TOLVEK_WRAPPER_LIBRARY;
    // Reads launchesSucceed_ at each launch, so a test can make launches fail after SetUp(). The
    // entry is written before the result is returned, so a failed attempt shows in the journal as
    // well.
    components.desktopSuite.ovd.launch = [this](const std::string& path,
                                                const std::vector<std::string>&, bool, int&,
                                                int&) {
      neighbours_.journal.add("launch(" + path + ")");
      return launchesSucceed_;
    };
    context_ = std::make_unique<ApplicationContext>(components);
    ASSERT_TRUE(context_->initialize(0, nullptr));
    context_->isAdmin = true;
    // All seven hooks are filled: one left empty would be replaced by the real action, which would
    // reach outside the test.
    InstallStepHooks hooks;
    hooks.launchInstallHelper = [this](const std::string& pipe) {
      return record("launchInstallHelper(" + pipe + ")", true);
    };
    hooks.handshakeInstallHelper = [this](const std::string& pipe) {
      return record("handshakeInstallHelper(" + pipe + ")", true);
    };
    hooks.reBlessHelperTool = [this] { return record("reBless()", true) ? 4 : 0; };
    hooks.relaunchFromTempCopy = [this] { record("relaunchFromTempCopy()", true); };
    hooks.loadDesktopAppLaunchAgent = [this] { record("loadDesktopAppLaunchAgent()", true); };
    hooks.openApplication = [this](const std::string& path) {
      return record("open(" + path + ")", true);
    };
    hooks.writeResultLine = [this](const std::string& line) { record("stdout(" + line + ")", true); };
    steps_ = std::make_unique<WorkflowStepsInstall>(*context_, workflow(), context_->desktopSuite(),
                                                    neighbours_.clock, hooks);
    // Entries made while the context was built are dropped, so a test sees only what its own steps
    // did.
    journal().clear();
  }
  void TearDown() override {
    // The context goes while steps_ still exists. Left to the members' own order, steps_ would be
    // destroyed first, with handlers that point into it still registered.
    context_.reset();
    unsetenv("ZOV_TOLVEK_HUB");
  }

  bool record(const std::string& entry, bool result) {
    neighbours_.journal.add(entry);
    return result;
  }
  WorkflowManager& workflow() { return context_->workflowManager(); }
  fakes::CallJournal& journal() { return neighbours_.journal; }
  // Jumps straight to a state and runs its handler once; the state that the handler sets is left
  // for the test to check.
  void Step(int32_t state) {
    workflow().setCurrentState(state);
    workflow().executeCurrentState();
  }
  void MakeInApp() { context_->configXml.setValue("isInAppInstaller", "true"); }

  // Decodes the state blocks among the packets and passes over other kinds, so a count of 1 means
  // one sync to the peer.
  std::vector<StateBlock> SentStates() const {
    std::vector<StateBlock> blocks;
    for (const auto& [id, text] : neighbours_.gateway->packets()) {
      if (id == IMessageGateway::kPacketStateBlock) blocks.push_back(*StateBlockFromBase64(text));
    }
    return blocks;
  }

  file_test::ScopedTestHost host_;
  fakes::FakeNeighbours neighbours_;
  bool launchesSucceed_ = true;
  std::unique_ptr<ApplicationContext> context_;
  std::unique_ptr<WorkflowStepsInstall> steps_;
};

// Three products give 100 - 10 * 3 = 70. The downloader's entry must be absent, as the ESD branch
// returns before asking for it.
TEST_F(InstallStepsTest, EsdLayoutSetsTheWeightageFromItsProductsWithoutACatalogue) {
  const std::string products = host_.folder() / "products";
  file_test::MakeFolder(products);
  file_test::WriteFile(products + "/products.xml",
                       "<Products><Product><DriverXmlPath>a.xml</DriverXmlPath></Product>"
                       "<Product><DriverXmlPath>b.xml</DriverXmlPath></Product>"
                       "<Product><DriverXmlPath>c.xml</DriverXmlPath></Product></Products>");
  context_->installMode = ApplicationContext::kInstallModeESD;
  context_->desktopSuite().asyncProductInstallManager().setProductsFolder(products);
  Step(DOWNLOAD_ZOV_APPLICATION_XML);
  EXPECT_TRUE(journal().contains("View::updateZOVInstallWeightage(70)"));
  EXPECT_FALSE(journal().contains("AssetDownloader::downloadApplicationsXml()"));
  EXPECT_EQ(DOWNLOAD_AND_LOAD_DORN, workflow().getCurrentState());
  ASSERT_EQ(1u, SentStates().size());
}

// The failed download leaves the state alone, so the second Step() stands for a retry. The
// progress of 2 is the value set before parsing.
TEST_F(InstallStepsTest, CatalogueDownloadFailureKeepsTheStateAndASuccessMovesOn) {
  neighbours_.downloader->downloadSucceeds = false;
  Step(DOWNLOAD_ZOV_APPLICATION_XML);
  EXPECT_EQ(DOWNLOAD_ZOV_APPLICATION_XML, workflow().getCurrentState());

  neighbours_.downloader->downloadSucceeds = true;
  neighbours_.downloader->applicationsXmlPath = "/tmp/apps.xml";
  neighbours_.downloader->parsedApplication.desktopApplicationVersion = "5.2.0";
  Step(DOWNLOAD_ZOV_APPLICATION_XML);
  EXPECT_EQ(DOWNLOAD_AND_LOAD_DORN, workflow().getCurrentState());
  EXPECT_EQ("/tmp/apps.xml", workflow().applicationXmlPath);
  EXPECT_TRUE(journal().contains("Gateway::setSelfUpdateVersion(5.2.0)"));
  EXPECT_EQ(2.0f, workflow().getInstallProgress());
}

// The block sent and the local state differ because the sync lies between two state changes. The
// peer gets POST_ZOV_INSTALL_PARENT at 100, and the child's TERMINATE_WUR is not sent, hence
// exactly one block.
TEST_F(InstallStepsTest, ChildHandsTheInstallOverAndEndsWithoutSendingTheEnd) {
  context_->isChildProcess = true;
  Step(POST_ZOV_INSTALL_ADMIN);
  EXPECT_TRUE(journal().contains("launchInstallHelper(" + context_->getInstallHelperPipeName() + ")"));
  const std::vector<StateBlock> sent = SentStates();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(POST_ZOV_INSTALL_PARENT, sent[0].state);
  EXPECT_EQ(100.0f, sent[0].installProgress);
  EXPECT_EQ(TERMINATE_WUR, workflow().getCurrentState());

  // The parent takes it from there.
  context_->isChildProcess = false;
  // The same workflow now plays the parent, which goes on to LAUNCH_ZDS; the result line is for
  // silent and MQT runs only.
  workflow().setCurrentState(POST_ZOV_INSTALL_PARENT);
  workflow().executeCurrentState();
  EXPECT_TRUE(journal().contains("handshakeInstallHelper(" + context_->getInstallHelperPipeName() + ")"));
  EXPECT_EQ(LAUNCH_ZDS, workflow().getCurrentState());
  EXPECT_FALSE(journal().contains("stdout(Installation successful.)"));
}

// This process is not a child, so it keeps POST_ZOV_INSTALL_PARENT after the first step and can do
// the second itself.
TEST_F(InstallStepsTest, SilentRunReportsSuccessWithoutTheInstallHelper) {
  context_->isSilent = true;
  Step(POST_ZOV_INSTALL_ADMIN);
  EXPECT_EQ(POST_ZOV_INSTALL_PARENT, workflow().getCurrentState());
  Step(POST_ZOV_INSTALL_PARENT);
  EXPECT_EQ(TERMINATE_WUR, workflow().getCurrentState());
  EXPECT_TRUE(journal().contains("stdout(Installation successful.)"));
  EXPECT_TRUE(journal().contains("Ingest::sendEvent(|OVI Install|success|install||{})"));
  EXPECT_EQ(0u, journal().entriesStartingWith("launchInstallHelper").size());
  EXPECT_EQ(0u, journal().entriesStartingWith("handshakeInstallHelper").size());
}

// Being in-app takes the step past its early exit to POST_PRODUCT_INSTALL. With launchesSucceed_
// false the attempt to launch ovdPath() fails too, and the alert with its two choices remains.
TEST_F(InstallStepsTest, InAppDesktopServiceLaunchFailureShowsTheProductError) {
  MakeInApp();
  launchesSucceed_ = false;
  Step(LAUNCH_ZDS);
  EXPECT_EQ(PRODUCT_INSTALL_ERROR, workflow().getCurrentState());
  // The desktop service could not be handed the install helper, so it was not started.
  EXPECT_FALSE(journal().contains("launch(" + OVDManager::zdsPath() + ")"));
  EXPECT_TRUE(journal().contains("launch(" + OVDManager::ovdPath() + ")"));
  ASSERT_FALSE(neighbours_.view->alerts.empty());
  EXPECT_EQ("ovi.error.product.noProgress", neighbours_.view->alerts.back().messageKey);
  EXPECT_EQ((std::vector<std::string>{"product.openOVD", "product.quitLaunch"}),
            neighbours_.view->alerts.back().fixKeys);
}

// The run is neither in-app nor served by the desktop service, so each product step only names
// another state. LAUNCH_ZDS already skips to POST_PRODUCT_INSTALL; the two steps between are run
// here by hand.
TEST_F(InstallStepsTest, WithoutTheDesktopServiceTheProductStepsPassThrough) {
  Step(LAUNCH_ZDS);
  EXPECT_EQ(POST_PRODUCT_INSTALL, workflow().getCurrentState());
  Step(INSTALL_ASYNC_PRODUCT);
  EXPECT_EQ(INSTALL_PRODUCT, workflow().getCurrentState());
  Step(INSTALL_PRODUCT);
  EXPECT_EQ(POST_PRODUCT_INSTALL, workflow().getCurrentState());
  EXPECT_EQ(0u, journal().entriesStartingWith("launch(").size());
}

TEST_F(InstallStepsTest, AnOpenSurveyHoldsTheLaunchUntilTheUserAsks) {
  neighbours_.survey->surveyComplete = false;
  Step(POST_PRODUCT_INSTALL);
  EXPECT_EQ(WAITING_TO_LAUNCH_OVD, workflow().getCurrentState());
  EXPECT_TRUE(journal().contains("View::updateProductProgress(100)"));
  EXPECT_TRUE(journal().contains("View::showInstallCompleteWidget()"));
  // Running the waiting state changes nothing; here only a finished survey and a new
  // POST_PRODUCT_INSTALL lead on.
  workflow().executeCurrentState();
  EXPECT_EQ(WAITING_TO_LAUNCH_OVD, workflow().getCurrentState());

  neighbours_.survey->surveyComplete = true;
  Step(POST_PRODUCT_INSTALL);
  EXPECT_EQ(LAUNCH_OVD, workflow().getCurrentState());
}

TEST_F(InstallStepsTest, TerminateAfterTheLaunchLoadsTheAgentAndRelaunchesForCleanUp) {
  Step(LAUNCH_OVD);
  EXPECT_TRUE(journal().contains("launch(" + OVDManager::ovdPath() + ")"));
  EXPECT_TRUE(workflow().desktopAppLaunched);
  EXPECT_EQ(TERMINATE_WUR, workflow().getCurrentState());
  journal().clear();
  workflow().executeCurrentState();
  std::vector<std::string> ends;
  for (const std::string& entry : journal().entries()) {
    // With these entries filtered out, the rest must match as a whole and in order, which fixes
    // the shutdown sequence: agent, relaunch, survey, window, application.
    if (entry.find("Performing") == std::string::npos) ends.push_back(entry);
  }
  EXPECT_EQ((std::vector<std::string>{"loadDesktopAppLaunchAgent()", "relaunchFromTempCopy()",
                                      "Survey::endSurvey()", "View::hideWindow()",
                                      "View::terminateApplication()"}),
            ends);
  EXPECT_TRUE(context_->isShuttingDown);
}

// No launch came before, so desktopAppLaunched is still false and terminate() skips the agent and
// the relaunch, but not the survey or the view.
TEST_F(InstallStepsTest, TerminateAfterAFatalErrorNeitherLoadsTheAgentNorRelaunches) {
  Step(FATAL_ERROR_STATE);
  EXPECT_FALSE(journal().contains("loadDesktopAppLaunchAgent()"));
  EXPECT_FALSE(journal().contains("relaunchFromTempCopy()"));
  EXPECT_TRUE(journal().contains("Survey::endSurvey()"));
  EXPECT_TRUE(journal().contains("View::terminateApplication()"));
  EXPECT_TRUE(context_->isShuttingDown);
}

TEST_F(InstallStepsTest, AlreadyInstalledProductIsOpenedThenTheCleanUpWaitsTenSeconds) {
  workflow().alreadyInstalledProductPath = "/Applications/Product.app";
  // Only the difference counts, as the clock may already have run. The 10000 ms are this step's
  // one pause; the 500 ms of terminate() are not in it, because that handler is not run here.
  const int64_t before = neighbours_.clock->sleptMilliseconds;
  Step(LAUNCH_ALREADY_INSTALLED_PRODUCT);
  EXPECT_TRUE(journal().contains("open(/Applications/Product.app)"));
  EXPECT_TRUE(journal().contains("ETS::sendServiceEvent(wur-appstore-product-launch)"));
  EXPECT_TRUE(journal().contains("relaunchFromTempCopy()"));
  EXPECT_EQ(10000, neighbours_.clock->sleptMilliseconds - before);
  EXPECT_EQ(TERMINATE_WUR, workflow().getCurrentState());
}

}  // namespace
