/*
 * Drives the manager with recording hooks and a hand-driven clock, so that no process is started
 * and no test sits through a real wait of 20 or 120 seconds. The launch and handover hooks append
 * to two lists, which the tests compare with the command lines they expect. Blocking launches run
 * on a second thread while the test delivers a message, expires the wait or shuts down. Table
 * tests call Restart, so launches of one case do not reach the next.
 */
#include "installer/install/suite/ovd_manager.h"

#include <gtest/gtest.h>

#include <future>

#include "installer/install/suite/suite_test_support.h"

namespace {

using suite_test::Eventually;

// The manual clock is asked about waits by their length, which keeps the 20000 ms wait for the
// apps apart from the 120000 ms silence watch.
constexpr auto kAppsLoaded = std::chrono::milliseconds(OVDManager::kAppsLoadedWaitMs);
constexpr auto kSilence = std::chrono::milliseconds(OVDManager::kZdsSilenceMs);

struct Launch {
  std::string path;
  std::vector<std::string> arguments;
  bool front;
};

class OVDManagerTest : public suite_test::SuiteTest {
 protected:
  // The hooks read launchSucceeds_ and reinitSucceeds_ at each call, so a test can switch an
  // outcome after the manager was built.
  void SetUp() override {
    SuiteTest::SetUp();
    context_->workflowId = "W1";
    clock_ = std::make_shared<suite_test::ManualWatchdogClock>();
    OVDManager::Hooks hooks;
    hooks.launch = [this](const std::string& path, const std::vector<std::string>& arguments,
                          bool front, int& errorCode, int& returnCode) {
      std::lock_guard lock(mutex_);
      launches_.push_back({path, arguments, front});
      errorCode = launchSucceeds_ ? 0 : 2;
      returnCode = 0;
      return launchSucceeds_;
    };
    hooks.reinitInstallHelper = [this](const std::string& name) {
      std::lock_guard lock(mutex_);
      reinits_.push_back(name);
      return reinitSucceeds_;
    };
    hooks.windowDimensionsArgument = [](IViewMediator&) { return "--dims=1:2:3:4:0"; };
    hooks.clock = clock_;
    manager_ = std::make_unique<OVDManager>(*context_, std::move(hooks));
  }

  // A fresh manager and context for the next case of a table.
  void Restart() {
    // The manager goes first because it holds a reference to the context. The two success flags
    // are not reset here.
    manager_.reset();
    context_.reset();
    launches_.clear();
    reinits_.clear();
    SetUp();
  }

  // An installer that is not in-app starts the desktop service, then the application hidden,
  // and waits for its apps on another thread; invalid when the wait did not begin.
  std::future<bool> StartHiddenLaunch() {
    // Both steps matter: launchOVDForWorkflow waits only when the run is not in-app and the
    // desktop service was launched.
    context_->configXml.setValue("isInAppInstaller", "false");
    workflow().setCurrentState(LAUNCH_ZDS);
    if (!manager_->launchZDS()) return {};
    workflow().setCurrentState(LAUNCH_OVD);
    auto done = std::async(std::launch::async, [this] { return manager_->launchOVDForWorkflow(); });
    if (!clock_->awaitStarted(kAppsLoaded, 1)) {
      // The destructor of a future from std::async blocks until its task ends, so the launch has
      // to be released before this early return.
      manager_->shutdown();
      return {};
    }
    return done;
  }

  std::vector<Launch> launches() {
    std::lock_guard lock(mutex_);
    return launches_;
  }
  std::vector<std::string> reinits() {
    std::lock_guard lock(mutex_);
    return reinits_;
  }

  std::mutex mutex_;
  std::vector<Launch> launches_;
  std::vector<std::string> reinits_;
  bool launchSucceeds_ = true;
  bool reinitSucceeds_ = true;
  std::shared_ptr<suite_test::ManualWatchdogClock> clock_;
  // Declared last, so it is destroyed first: its destructor joins the watchdog while the lists and
  // the mutex used by the hooks still exist.
  std::unique_ptr<OVDManager> manager_;

  // In the run's own temporary folder, which nobody else can write.
  std::string ProductInfoPath() const { return context_->getTempLocation() + "/productInfo.xml"; }
};

// The second call must succeed without another process or handover. The whole argument list is
// compared, so order counts too: common options, pipe name, product options.
TEST_F(OVDManagerTest, DesktopServiceStartsOnceWithItsCommandLine) {
  workflow().setCurrentState(LAUNCH_ZDS);
  ASSERT_TRUE(manager_->launchZDS());
  ASSERT_TRUE(manager_->launchZDS());
  ASSERT_EQ(1u, launches().size());
  ASSERT_EQ(1u, reinits().size());
  const Launch launch = launches()[0];
  EXPECT_EQ(OVDManager::zdsPath(), launch.path);
  EXPECT_NE(std::string::npos,
            launch.path.find("/ZDS/Zelvo Desktop Service.app/Contents/MacOS/Zelvo Desktop Service"));
  EXPECT_TRUE(launch.front);
  const std::vector<std::string> expected = {
      "--mode=OVDI", "--wurWorkflowID=W1", "--wurInstallerWorkflowID=WID2",
      "--helperBridgeName=" + reinits()[0], "--appletID=AppsPanel_BL", "--appletVersion=1.0",
      "--inputXmlPath=" + ProductInfoPath()};
  EXPECT_EQ(expected, launch.arguments);
  EXPECT_EQ(reinits()[0], manager_->helperBridgeName());
  // A GUID in plain text form: 32 hex digits and 4 hyphens.
  EXPECT_EQ(36u, reinits()[0].size());
  EXPECT_TRUE(manager_->hasProductXmlArguments());
  EXPECT_TRUE(manager_->isZDSLaunched());
}

// The first failure comes before the launch, so nothing is recorded. The second comes after the
// product XML was written, so it also checks that the flag for it is taken back.
TEST_F(OVDManagerTest, DesktopServiceLaunchFailures) {
  reinitSucceeds_ = false;
  EXPECT_FALSE(manager_->launchZDS());
  EXPECT_TRUE(launches().empty());

  reinitSucceeds_ = true;
  launchSucceeds_ = false;
  EXPECT_FALSE(manager_->launchZDS());
  EXPECT_EQ(1u, launches().size());
  EXPECT_FALSE(manager_->hasProductXmlArguments());
  EXPECT_FALSE(manager_->isZDSLaunched());
}

TEST_F(OVDManagerTest, DesktopApplicationCommandLines) {
  struct Case {
    const char* name;
    bool zdsFirst;
    bool bridge;
    bool hidden;
    bool productArgs;
    std::vector<std::string> tail;  // after the three common options
  };
  // In the temporary folder of the run, which each case starts afresh.
  const std::string product = "--inputXmlPath=*";
  // The first case has the window option and no pipe name, the second a newly made pipe name, and
  // the third shows that a launched service makes the bridge argument irrelevant.
  const Case cases[] = {
      {"launch-only run", false, false, false, true,
       {"--dims=1:2:3:4:0", "--appletID=AppsPanel_BL", "--appletVersion=1.0", product,
        "--zdsPrelaunched=false"}},
      {"hidden with a new bridge", false, true, true, false,
       {"--showwindow=false", "--zdsPrelaunched=false", "--helperBridgeName=*"}},
      {"after the desktop service", true, true, true, false,
       {"--showwindow=false", "--zdsPrelaunched=true"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    if (c.zdsFirst) {
      ASSERT_TRUE(manager_->launchZDS());
    }
    ASSERT_TRUE(manager_->launchOVD(false, c.bridge, c.hidden, c.productArgs));
    const Launch launch = launches().back();
    EXPECT_EQ(OVDManager::ovdPath(), launch.path);
    // True for the hidden cases as well: without hiddenWait the launch asks for the front, and
    // just the option hides the window.
    EXPECT_TRUE(launch.front);
    ASSERT_EQ(3 + c.tail.size(), launch.arguments.size());
    for (size_t i = 0; i < c.tail.size(); ++i) {
      // The name is a new GUID each time, so the expected value comes from the handover. Tail
      // index 2 of the second case is argument 5.
      if (c.tail[i] == "--helperBridgeName=*") {
        EXPECT_EQ("--helperBridgeName=" + reinits().back(), launch.arguments[3 + i]);
      } else if (c.tail[i] == product) {
        EXPECT_EQ("--inputXmlPath=" + ProductInfoPath(), launch.arguments[3 + i]);
      } else {
        EXPECT_EQ(c.tail[i], launch.arguments[3 + i]);
      }
    }
  }
}

// Three launches are expected on both paths: the service, the hidden application and the visible
// one. The last has neither product options nor a pipe name.
TEST_F(OVDManagerTest, HiddenLaunchTurnsVisibleOnAppsLoadedOrAfterTheWait) {
  for (const bool appsLoaded : {true, false}) {
    SCOPED_TRACE(appsLoaded);
    Restart();
    std::future<bool> done = StartHiddenLaunch();
    ASSERT_TRUE(done.valid());
    EXPECT_FALSE(launches().back().front);
    if (appsLoaded) {
      manager_->handleAppsUILoaded();
    } else {
      ASSERT_TRUE(clock_->expireWait(kAppsLoaded));
    }
    EXPECT_TRUE(done.get());
    const std::vector<Launch> all = launches();
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ("--showwindow=false", all[1].arguments[3]);
    const std::vector<std::string> visible = {"--mode=OVDI", "--wurWorkflowID=W1",
                                              "--wurInstallerWorkflowID=WID2", "--dims=1:2:3:4:0",
                                              "--zdsPrelaunched=true"};
    EXPECT_EQ(visible, all[2].arguments);
    EXPECT_TRUE(all[2].front);
    // The message woke the waiting launch and did not end the installer; otherwise the state would
    // be TERMINATE_WUR.
    EXPECT_EQ(LAUNCH_OVD, workflow().getCurrentState());
    manager_->shutdown();
  }
}

TEST_F(OVDManagerTest, WorkflowChoosesHowTheApplicationStarts) {
  struct Case {
    const char* name;
    int32_t state;
    bool inApp;
    bool zdsFirst;
    bool hidden;
  };
  const Case cases[] = {
      {"in-app at launch", LAUNCH_OVD, true, true, true},
      {"other state", PRODUCT_INSTALL_ERROR, true, true, false},
      {"not in-app without the desktop service", LAUNCH_OVD, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    context_->configXml.setValue("isInAppInstaller", c.inApp ? "true" : "false");
    if (c.zdsFirst) {
      ASSERT_TRUE(manager_->launchZDS());
    }
    workflow().setCurrentState(c.state);
    ASSERT_TRUE(manager_->launchOVDForWorkflow());
    // None of these cases may begin the wait; the combination that does is covered through
    // StartHiddenLaunch.
    EXPECT_EQ(0, clock_->started(kAppsLoaded));
    const std::vector<std::string> arguments = launches().back().arguments;
    EXPECT_EQ(c.hidden, arguments[3] == "--showwindow=false");
    EXPECT_NE(arguments.end(),
              std::find(arguments.begin(), arguments.end(), "--inputXmlPath=" + ProductInfoPath()));
  }
}

// No hidden launch is pending here, so the timer is not armed and the message reaches the
// workflow.
TEST_F(OVDManagerTest, AppsLoadedOutsideAHiddenLaunchEndsTheInstallerExceptAfterAProductError) {
  workflow().setCurrentState(PRODUCT_INSTALL_ERROR);
  manager_->handleAppsUILoaded();
  EXPECT_EQ(PRODUCT_INSTALL_ERROR, workflow().getCurrentState());
  EXPECT_FALSE(workflow().desktopAppLaunched);

  for (const int32_t state : {LAUNCH_OVD, INSTALLING_PRODUCT, POST_PRODUCT_INSTALL}) {
    SCOPED_TRACE(state);
    workflow().desktopAppLaunched = false;
    workflow().setCurrentState(state);
    manager_->handleAppsUILoaded();
    EXPECT_EQ(TERMINATE_WUR, workflow().getCurrentState());
    EXPECT_TRUE(workflow().desktopAppLaunched);
  }
  EXPECT_FALSE(journal().entriesStartingWith("Gateway::sendPacket(6").empty());
}

// The first window starts in LAUNCH_ZDS and is cut short by the reset. The second expires in
// INSTALLING_ASYNC_PRODUCT, the state in which silence moves the install on, and no third may
// follow.
TEST_F(OVDManagerTest, SilentDesktopServiceIsGivenUpAfterItsWindow) {
  workflow().setCurrentState(LAUNCH_ZDS);
  ASSERT_TRUE(manager_->launchZDS());
  ASSERT_TRUE(clock_->awaitStarted(kSilence, 1));
  workflow().setCurrentState(INSTALLING_ASYNC_PRODUCT);
  manager_->resetZDSTimer();
  ASSERT_TRUE(clock_->awaitStarted(kSilence, 2));
  EXPECT_EQ(INSTALLING_ASYNC_PRODUCT, workflow().getCurrentState());
  ASSERT_TRUE(clock_->expireWait(kSilence));
  EXPECT_TRUE(Eventually([&] { return workflow().getCurrentState() == INSTALL_PRODUCT; }));
  EXPECT_TRUE(clock_->awaitNoneWaiting(kSilence));
}

TEST_F(OVDManagerTest, ShutdownOrTheProgramsEndEndsTheWatchdogAndAHiddenWait) {
  for (const bool byFlag : {false, true}) {
    SCOPED_TRACE(byFlag ? "shutdown flag" : "shutdown");
    Restart();
    std::future<bool> done = StartHiddenLaunch();
    ASSERT_TRUE(done.valid());
    if (byFlag) {
      // The manager is not called here: its timers watch this flag through the callback given in
      // the constructor.
      context_->isShuttingDown = true;
    } else {
      manager_->shutdown();
    }
    EXPECT_TRUE(done.get());
    EXPECT_EQ(2u, launches().size());  // no visible relaunch while the program ends
    EXPECT_TRUE(clock_->awaitNoneWaiting(kSilence));
  }
}

}  // namespace
