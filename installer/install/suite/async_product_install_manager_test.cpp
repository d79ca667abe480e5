/*
 * Tests the choice of the asynchronous install, the handling of deployment events and the counting
 * of products against a real OVDManager whose launch hook starts no process. Events go in as XML
 * text, and their effect is read from the view's journal, the workflow state and the number of
 * silence windows started on a manual clock. Tests that count windows call StartDesktopService
 * first, so that the first window is already running.
 */
#include "installer/install/suite/async_product_install_manager.h"

#include <gtest/gtest.h>

#include "installer/install/suite/ovd_manager.h"
#include "installer/install/suite/suite_test_support.h"
#include "tests/support/file_test_folder.h"

namespace {

// The clock is asked for waits by their length, so this must equal the length the watchdog uses.
constexpr auto kSilence = std::chrono::milliseconds(OVDManager::kZdsSilenceMs);

// An empty progress leaves the element out, as for event types that carry none.
std::string Event(const std::string& code, const std::string& type, const std::string& progress = "") {
  std::string xml = "<message><productCode>" + code + "</productCode><eventType>" + type +
                    "</eventType>";
  if (!progress.empty()) xml += "<progress>" + progress + "</progress>";
  return xml + "</message>";
}

class AsyncProductInstallManagerTest : public suite_test::SuiteTest {
 protected:
  void SetUp() override {
    SuiteTest::SetUp();
    clock_ = std::make_shared<suite_test::ManualWatchdogClock>();
    // Both hooks report success at once, so launchZDS gets as far as its watchdog without a
    // program or an install helper.
    OVDManager::Hooks hooks;
    hooks.launch = [](const std::string&, const std::vector<std::string>&, bool, int&, int&) {
      return true;
    };
    hooks.reinitInstallHelper = [](const std::string&) { return true; };
    hooks.clock = clock_;
    ovd_ = std::make_unique<OVDManager>(*context_, std::move(hooks));
    // The lambda reads productHeld_ at each event, so a test can switch it while the manager is in
    // use.
    manager_ = std::make_unique<AsyncProductInstallManager>(*context_, *ovd_,
                                                            [this] { return productHeld_; });
  }

  // The desktop service runs and its watchdog waits in the asynchronous install.
  void StartDesktopService() {
    workflow().setCurrentState(LAUNCH_ZDS);
    ASSERT_TRUE(ovd_->launchZDS());
    // Waiting for the first window makes the later counts exact, since a test knows that one
    // window has begun before it sends an event.
    ASSERT_TRUE(clock_->awaitStarted(kSilence, 1));
    workflow().setCurrentState(INSTALLING_ASYNC_PRODUCT);
  }

  std::vector<std::string> progress() {
    return journal().entriesStartingWith("View::updateAsyncProgress");
  }

  bool productHeld_ = false;
  std::shared_ptr<suite_test::ManualWatchdogClock> clock_;
  std::unique_ptr<OVDManager> ovd_;
  std::unique_ptr<AsyncProductInstallManager> manager_;
};

TEST_F(AsyncProductInstallManagerTest, VersionAndInstallModeDecideTheAsynchronousInstall) {
  struct Case {
    const char* version;
    int32_t mode;
    bool supported;
  };
  // The rows cover both sides of each condition: major below 5, minor zero with a high major, and
  // the ESD mode, which refuses a version that the normal and OEMESD modes accept.
  const Case cases[] = {
      {"5.1.0.0", ApplicationContext::kInstallModeNormal, true},
      {"6.2", ApplicationContext::kInstallModeNormal, true},
      {"6.0.0.0", ApplicationContext::kInstallModeNormal, false},
      {"5.0.3.1", ApplicationContext::kInstallModeNormal, false},
      {"4.9", ApplicationContext::kInstallModeNormal, false},
      {"5.1.0.0", ApplicationContext::kInstallModeESD, false},
      {"5.1.0.0", ApplicationContext::kInstallModeOEMESD, true},
      {"6.0", ApplicationContext::kInstallModeOEMESD, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " mode " + std::to_string(c.mode));
    context_->setSelfUpdateVersion(c.version);
    context_->installMode = c.mode;
    EXPECT_EQ(c.supported, manager_->isAsyncInstallSupported());
  }
}

TEST_F(AsyncProductInstallManagerTest, DeploymentProgressFillsTheLastNinetyPercent) {
  StartDesktopService();
  // StartDesktopService has already seen window 1, so the three events are expected to start
  // windows 2, 3 and 4.
  int windows = 1;
  for (const char* value : {"0", "50", "99"}) {
    manager_->processDeploymentEvent(Event("ASYNC", "Progress", value));
    // Each event restarts the desktop service's silence window.
    ASSERT_TRUE(clock_->awaitStarted(kSilence, ++windows));
  }
  // The values follow from value * 90 / 100 + 10: 0 gives 10, 50 gives 55 and 99 gives 99.
  const std::vector<std::string> expected = {"View::updateAsyncProgress(10)",
                                             "View::updateAsyncProgress(55)",
                                             "View::updateAsyncProgress(99)"};
  EXPECT_EQ(expected, progress());
  EXPECT_EQ(INSTALLING_ASYNC_PRODUCT, workflow().getCurrentState());

  // At 100 the state changes and the view is left alone, so the count of updates stays at three.
  manager_->processDeploymentEvent(Event("ASYNC", "Progress", "100"));
  EXPECT_EQ(INSTALL_PRODUCT, workflow().getCurrentState());
  EXPECT_EQ(3u, progress().size());
}

TEST_F(AsyncProductInstallManagerTest, EventsOutsideTheAsynchronousInstallChangeNothing) {
  StartDesktopService();
  // Four events to be ignored, each for its own reason: a foreign product code, an unknown type,
  // an empty text and XML that is cut off. The window count of 1 afterwards shows that none
  // restarted the timer.
  manager_->processDeploymentEvent(Event("OTHER", "End"));
  manager_->processDeploymentEvent(Event("ASYNC", "Finished"));
  manager_->processDeploymentEvent("");
  manager_->processDeploymentEvent("<message><productCode>ASYNC");
  EXPECT_EQ(INSTALLING_ASYNC_PRODUCT, workflow().getCurrentState());
  EXPECT_EQ(1, clock_->started(kSilence));

  // While the product install shows an error the bar holds, but the window restarts.
  productHeld_ = true;
  manager_->processDeploymentEvent(Event("ASYNC", "Progress", "40"));
  EXPECT_TRUE(progress().empty());
  EXPECT_TRUE(clock_->awaitStarted(kSilence, 2));

  // In another state even an End for ASYNC is dropped, so the product install is not started over.
  workflow().setCurrentState(INSTALLING_PRODUCT);
  manager_->processDeploymentEvent(Event("ASYNC", "End"));
  EXPECT_EQ(INSTALLING_PRODUCT, workflow().getCurrentState());
}

TEST_F(AsyncProductInstallManagerTest, EndOrErrorMovesOnToTheProductInstall) {
  for (const char* type : {"End", "Error"}) {
    SCOPED_TRACE(type);
    workflow().setCurrentState(INSTALLING_ASYNC_PRODUCT);
    manager_->processDeploymentEvent(Event("ASYNC", type));
    EXPECT_EQ(INSTALL_PRODUCT, workflow().getCurrentState());
  }
  // Start is the contrast to the loop above: it restarts the timer but leaves the state as it is.
  workflow().setCurrentState(INSTALLING_ASYNC_PRODUCT);
  manager_->processDeploymentEvent(Event("ASYNC", "Start"));
  EXPECT_EQ(INSTALLING_ASYNC_PRODUCT, workflow().getCurrentState());
}

TEST_F(AsyncProductInstallManagerTest, ProductsOfAnEsdLayoutAreCounted) {
  const std::string folder = host_.folder() / "products";
  // The calls walk through the ways to get zero: no folder set, a folder without the file, and a
  // product without a driver path. The last file has three paths, which are counted and kept in
  // document order.
  EXPECT_EQ(0, manager_->readProductsXml());
  manager_->setProductsFolder(folder);
  EXPECT_EQ(0, manager_->readProductsXml());
  file_test::MakeFolder(folder);
  file_test::WriteFile(folder + "/products.xml", "<Products><Product/></Products>");
  EXPECT_EQ(0, manager_->readProductsXml());
  file_test::WriteFile(folder + "/products.xml",
                       "<Products><Product><DriverXmlPath>a.xml</DriverXmlPath></Product>"
                       "<Product><DriverXmlPath>b.xml</DriverXmlPath></Product>"
                       "<Product><DriverXmlPath>c.xml</DriverXmlPath></Product></Products>");
  EXPECT_EQ(3, manager_->readProductsXml());
  EXPECT_EQ((std::vector<std::string>{"a.xml", "b.xml", "c.xml"}), manager_->driverXmlPaths());
}

}  // namespace
