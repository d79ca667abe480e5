#include "installer/install/suite/desktop_suite.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/files/file_utils.h"
#include "installer/ipc/install_helper_interface.h"
#include "installer/install/suite/suite_test_support.h"
#include "tests/support/file_test_folder.h"

namespace {

using suite_test::Eventually;
using namespace std::chrono_literals;

// Passed to expireWait to pick out the acknowledgement wait by its length.
constexpr auto kAck = std::chrono::milliseconds(ProductInstallManager::kAckWaitMs);

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Places `target` at `path`, making the folders on the way.
void LinkProgram(const std::string& target, const std::string& path) {
  // create_symlink throws when something already lies at the path, so each path can be linked just
  // once per test folder.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::filesystem::create_symlink(target, path);
}

// The desktop suite of the run, played by the stand-ins: the message library in the desktop
// common folder, the desktop service and the desktop application where the installer starts
// them, each with its scenario and record file in the test's folder.
class DesktopSuiteTest : public suite_test::SuiteTest {
 protected:
  void SetUp() override {
    SuiteTest::SetUp();
    std::string common;
    ASSERT_TRUE(FileUtils::GetFolderPath(FOLDER_ZELVO_DESKTOP_COMMON, common));
    LinkProgram(ZOV_TOLVEK_WRAPPER_LIBRARY, common + "/KSD/TolvekWrapper.dylib");
    LinkProgram(ZOV_DESKTOP_SERVICE_STANDIN, OVDManager::zdsPath());
    LinkProgram(ZOV_DESKTOP_APP_STANDIN, OVDManager::ovdPath());
    folder_ = host_.folder().path();
    // Set in this process so that the library loaded here sees them and the programs started from
    // it inherit them; hence they must be in place before a test launches anything.
    setenv("ZOV_TOLVEK_HUB", (folder_ + "/hub/socket").c_str(), 1);
    setenv("ZOV_DESKTOP_SERVICE_SCENARIO", (folder_ + "/service.scenario").c_str(), 1);
    setenv("ZOV_DESKTOP_APP_SCENARIO", (folder_ + "/app.scenario").c_str(), 1);
    file_test::WriteFile(folder_ + "/app.scenario", "record " + folder_ + "/app.log\nlock " +
                                                        folder_ + "/app.lock\nstay 3000\n");
  }

  void TearDown() override {
    // The suite goes first, which closes the message library and ends the watchdogs before the
    // programs they deal with are stopped.
    suite_.reset();
    // Whatever the stand-ins still run ends with the test.
    for (const char* record : {"/service.log", "/app.log"}) {
      std::istringstream lines(ReadText(folder_ + record));
      for (std::string word, pid; lines >> word;) {
        // The number after the word pid or start is taken as a process id; other words are
        // skipped. A program that has already ended only makes kill fail, which is ignored.
        if ((word == "pid" || word == "start") && lines >> pid) kill(std::stoi(pid), SIGTERM);
      }
    }
    unsetenv("ZOV_TOLVEK_HUB");
    unsetenv("ZOV_DESKTOP_SERVICE_SCENARIO");
    unsetenv("ZOV_DESKTOP_APP_SCENARIO");
  }

  // The workflow's product actions reach the suite's manager.
  ContextComponents MakeComponents() override {
    ContextComponents components = neighbours_.components();
    components.productInstallManager = [this] {
      // The suite is built after the context, so the lambda looks it up on each call and gives
      // null while there is none.
      return std::make_unique<suite_test::ForwardingProductInstall>(
          [this]() -> IProductInstallManager* {
            return suite_ ? &suite_->productInstallManager() : nullptr;
          });
    };
    return components;
  }

  // Without arguments the suite runs on the system clock and the hand-over of the install helper
  // is reported as successful. The library path stays empty, so the library linked in SetUp is
  // used, and the clock given here also serves the OVD manager, whose own hook is left unset.
  void MakeSuite(std::shared_ptr<WatchdogClock> clock = nullptr,
                 std::function<bool(const std::string&)> reinit = nullptr) {
    DesktopSuite::Hooks hooks;
    hooks.ovd.reinitInstallHelper =
        reinit ? std::move(reinit) : [](const std::string&) { return true; };
    hooks.enableCloseButton = [this](bool on) { journal().add(on ? "close on" : "close off"); };
    hooks.clock = std::move(clock);
    suite_ = std::make_unique<DesktopSuite>(*context_, std::move(hooks));
  }

  void WriteServiceScenario(const std::string& steps) {
    // The common head makes the service write the log that serviceLog and TearDown read; `steps`
    // then says how it reacts.
    file_test::WriteFile(folder_ + "/service.scenario",
                         "record " + folder_ + "/service.log\nlifetime 30000\n" +
                             "sapcode ABCD\n" + steps);
  }

  // The desktop service started for an in-app product install, registered as the workflow
  // does it: the message library first, then the service, then the registration.
  void StartProductInstall() {
    workflow().setCurrentState(LAUNCH_ZDS);
    ASSERT_TRUE(suite_->tolvekWrapperHelper().initialize());
    ASSERT_TRUE(suite_->ovdManager().launchZDS());
    workflow().setCurrentState(INSTALL_PRODUCT);
    suite_->productInstallManager().registerWithAppBL();
    // From here on the state is the one in which the product install runs, and the timer for the
    // apps component's messages starts with it.
    workflow().setCurrentState(INSTALLING_PRODUCT);
    suite_->productInstallManager().resetAppsBLTimer();
  }

  bool AwaitState(int32_t state) {
    return Eventually([&] { return workflow().getCurrentState() == state; });
  }
  std::string serviceLog() { return ReadText(folder_ + "/service.log"); }
  std::string appLog() { return ReadText(folder_ + "/app.log"); }

  std::string folder_;
  std::unique_ptr<DesktopSuite> suite_;
};

TEST_F(DesktopSuiteTest, ProductInstallCompletesAndTheApplicationTakesOver) {
  WriteServiceScenario(
      "on register\n ack\n status inProgress percent=10\n status inProgress percent=55\n"
      " status Completed percent=100\n");
  MakeSuite();
  StartProductInstall();
  // The Completed status is what moves the workflow on; the two inProgress steps before it only
  // show on the view.
  ASSERT_TRUE(AwaitState(POST_PRODUCT_INSTALL));
  const std::vector<std::string> progress = {"View::updateProductProgress(10)",
                                             "View::updateProductProgress(55)",
                                             "View::updateProductProgress(100)"};
  EXPECT_EQ(progress, journal().entriesStartingWith("View::updateProductProgress"));
  // The service records the deregistration in its own time, possibly after the state has changed,
  // so the log is polled before it is read for the checks below.
  ASSERT_TRUE(Eventually([&] {
    return serviceLog().find("recv tolvek.SuiteMessage.zovc.apps.deregisterForStatusMessages") !=
           std::string::npos;
  }));
  const std::string service = serviceLog();
  // A braced list in a range-for needs one element type, so the plain literals are wrapped in
  // std::string to match the concatenated ones.
  for (const std::string& line :
       {std::string("arg --mode=OVDI"), "arg --helperBridgeName=" + suite_->ovdManager().helperBridgeName(),
        "arg --inputXmlPath=" + context_->getTempLocation() + "/productInfo.xml", std::string("hello OVDI"),
        std::string("recv tolvek.SuiteMessage.zovc.apps.registerForStatusMessages")}) {
    EXPECT_NE(std::string::npos, service.find(line)) << line;
  }

  // The application starts hidden, reports its apps loaded, and the installer ends.
  workflow().setCurrentState(LAUNCH_OVD);
  ASSERT_TRUE(suite_->ovdManager().launchOVDForWorkflow());
  ASSERT_TRUE(AwaitState(TERMINATE_WUR));
  EXPECT_TRUE(workflow().desktopAppLaunched);
  const std::string app = appLog();
  EXPECT_NE(std::string::npos, app.find("arg --showwindow=false"));
  EXPECT_NE(std::string::npos, app.find("arg --zdsPrelaunched=true"));
}

TEST_F(DesktopSuiteTest, FailedProductInstallIsRetriedByTheUser) {
  // The first attempt fails with error 120 on registration; the `on install` part is played only
  // when the retry sends an action to the service.
  WriteServiceScenario(
      "on register\n ack\n status Failed error=120\n"
      "on install\n status inProgress percent=60\n status Completed\n");
  MakeSuite();
  StartProductInstall();
  ASSERT_TRUE(Eventually([&] {
    return journal().contains("View::showErrorAlert(ovi.error.product.diskSpace|2|120)");
  }));
  EXPECT_EQ(UI_ACTION_WAITING_FOR_USER, workflow().getCurrentUIAction());
  EXPECT_EQ("C120", workflow().getErrorCodeText());

  // The user's retry goes through the workflow.
  workflow().setCurrentUIAction(UI_ACTION_RETRY);
  // The retry runs through ForwardingProductInstall into the suite's manager, so this also covers
  // the wiring made in MakeComponents.
  workflow().executeCurrentState();
  ASSERT_TRUE(AwaitState(POST_PRODUCT_INSTALL));
  EXPECT_EQ(UI_ACTION_NONE, workflow().getCurrentUIAction());
  // The action in the log shows that the retry asked the service to install again and did not just
  // register once more.
  EXPECT_NE(std::string::npos, serviceLog().find("recv tolvek.SuiteMessage.zovc.apps.performAppAction"));
}

TEST_F(DesktopSuiteTest, UserQuitCancelsTheProductInstall) {
  WriteServiceScenario(
      "on register\n ack\n status inProgress percent=10\non cancel\n status Cancelled\n");
  MakeSuite();
  StartProductInstall();
  // Quitting only after the first progress makes sure that an install is under way which can be
  // cancelled.
  ASSERT_TRUE(Eventually([&] { return journal().contains("View::updateProductProgress(10)"); }));
  workflow().setCurrentUIAction(UI_ACTION_QUIT_CONFIRMED);
  workflow().executeCurrentState();
  // The state is checked without waiting: the workflow ends at once and does not depend on the
  // service's Cancelled status.
  EXPECT_EQ(TERMINATE_WUR, workflow().getCurrentState());
  ASSERT_TRUE(Eventually([&] {
    return serviceLog().find("<command>cancel</command>") != std::string::npos;
  }));
  const std::string log = serviceLog();
  const size_t action = log.find("recv tolvek.SuiteMessage.zovc.apps.performAppAction");
  ASSERT_NE(std::string::npos, action);
  // The search starts at the action message, so the cancel command must come with or after it and
  // cannot be matched by earlier text.
  EXPECT_NE(std::string::npos, log.find("<command>cancel</command>", action));
}

TEST_F(DesktopSuiteTest, UnacknowledgedRegistrationGivesTheUserTheApplication) {
  WriteServiceScenario("# the apps component never answers\n");
  // The manual clock lets the test expire each acknowledgement wait itself instead of sitting
  // through it.
  auto clock = std::make_shared<suite_test::ManualWatchdogClock>();
  MakeSuite(clock);
  StartProductInstall();
  // The bound is inclusive because the first registration has a wait of its own: with n resends, n
  // + 1 waits must run out before the error appears.
  for (int i = 0; i <= ProductInstallManager::kMaxRegisterResends; ++i) {
    ASSERT_TRUE(clock->expireWait(kAck)) << i;
  }
  ASSERT_TRUE(AwaitState(PRODUCT_INSTALL_ERROR));
  ASSERT_TRUE(Eventually([&] {
    return journal().contains("View::showErrorAlert(ovi.error.product.noProgress|0|)");
  }));
  ASSERT_TRUE(Eventually([&] { return appLog().find("start ") != std::string::npos; }));
  // After an error the application is started for the user to work with, so the flag that hides
  // its window must be missing.
  EXPECT_EQ(std::string::npos, appLog().find("arg --showwindow=false"));
  // The application's apps-loaded message does not end the installer while the error shows.
  ASSERT_TRUE(Eventually([&] { return appLog().find("appsloaded") != std::string::npos; }));
  EXPECT_EQ(PRODUCT_INSTALL_ERROR, workflow().getCurrentState());
  ASSERT_TRUE(Eventually([&] {
    const std::string log = serviceLog();
    size_t count = 0;
    // Counts the occurrences in the log, going on one character after each hit. The expected
    // number is the first registration plus the resends, and it is polled because the service may
    // still be reading.
    for (size_t at = log.find("registerForStatusMessages"); at != std::string::npos;
         at = log.find("registerForStatusMessages", at + 1)) {
      ++count;
    }
    return count == 1 + ProductInstallManager::kMaxRegisterResends;
  }));
}

TEST_F(DesktopSuiteTest, DeploymentEventsDriveTheAsynchronousInstall) {
  WriteServiceScenario(
      "on connect\n deploy Start\n deploy Progress 20\n deploy Progress 30 code=OTHER\n"
      " deploy Progress 100\n");
  context_->configXml.setValue("isInAppInstaller", "false");
  context_->setSelfUpdateVersion("5.1.0.0");
  MakeSuite();
  ASSERT_TRUE(suite_->asyncProductInstallManager().isAsyncInstallSupported());
  // The state is set before the service starts, since the script sends its events on connecting
  // and they would be dropped in another state.
  workflow().setCurrentState(INSTALLING_ASYNC_PRODUCT);
  ASSERT_TRUE(suite_->tolvekWrapperHelper().initialize());
  ASSERT_TRUE(suite_->ovdManager().launchZDS());
  ASSERT_TRUE(AwaitState(INSTALL_PRODUCT));
  // Of the four events one reaches the view: 20 * 90 / 100 + 10 = 28. Start shows nothing, the 30
  // belongs to another product code, and 100 changes the state instead.
  EXPECT_EQ(std::vector<std::string>{"View::updateAsyncProgress(28)"},
            journal().entriesStartingWith("View::updateAsyncProgress"));
}

TEST_F(DesktopSuiteTest, TeardownWhileTheLibraryIsCallingBack) {
  // The long repeats keep messages coming throughout the test, so that shutdown meets callbacks in
  // progress.
  WriteServiceScenario(
      "on connect\n repeat 3000\n deploy Progress 30\n repeat 3000\n"
      " status inProgress percent=5\n");
  context_->setSelfUpdateVersion("5.1.0.0");
  MakeSuite();
  workflow().setCurrentState(INSTALLING_ASYNC_PRODUCT);
  ASSERT_TRUE(suite_->tolvekWrapperHelper().initialize());
  ASSERT_TRUE(suite_->ovdManager().launchZDS());
  // More than twenty updates show that the stream is running steadily before it is cut off.
  ASSERT_TRUE(Eventually(
      [&] { return journal().entriesStartingWith("View::updateAsyncProgress").size() > 20; }));
  // Shut down, nothing reaches the managers any more, though they still exist.
  suite_->shutdown();
  // The count is taken after shutdown has returned; a single entry added during the pause would
  // mean that a message still got through.
  const size_t seen = journal().entries().size();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(seen, journal().entries().size());
  // The managers hold references to the context, so it may go only after them.
  suite_.reset();
  context_.reset();
}

// The install helper that the elevated child handed to the UI process goes on to the desktop
// service under the bridge name of its command line.
TEST_F(DesktopSuiteTest, DesktopServiceTakesOverTheInstallHelper) {
  // The same token texts must reach all three parties: this process through its settings, and the
  // helper and the service through a file beside each program.
  const std::string settings =
      "installHelperTokenPrefix = pre-fix\ninstallHelperTokenSuffix = suf-fix\n";
  platform::PlatformSettings tokens = platform::GetPlatformSettings();
  tokens.installHelperTokenPrefix = "pre-fix";
  tokens.installHelperTokenSuffix = "suf-fix";
  platform::SetPlatformSettingsForTesting(tokens);
  const std::string helperFolder = folder_ + "/helper";
  std::filesystem::create_directories(helperFolder);
  std::filesystem::copy_file(ZOV_INSTALL_HELPER_STANDIN, helperFolder + "/Zelvo Installer");
  file_test::WriteFile(helperFolder + "/platform-settings.conf", settings);
  // The desktop service reads the same texts beside itself.
  std::filesystem::remove(OVDManager::zdsPath());
  std::filesystem::copy_file(ZOV_DESKTOP_SERVICE_STANDIN, OVDManager::zdsPath());
  file_test::WriteFile(
      std::filesystem::path(OVDManager::zdsPath()).parent_path() / "platform-settings.conf",
      settings);
  WriteServiceScenario("");

  // The process id keeps the pipe names of test runs going on at the same time apart.
  const std::string first = "zov-suite-test-" + std::to_string(getpid());
  const pid_t helper = fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    const std::string program = helperFolder + "/Zelvo Installer";
    const std::string pipe = "--pipename=" + first;
    execl(program.c_str(), program.c_str(), pipe.c_str(), "--wait-ms=20000", nullptr);
    // Reached only if execl fails. _exit ends the child without running the test program's exit
    // handlers a second time.
    _exit(127);
  }
  InstallHelperTimings timings;
  timings.openTimeoutMs = 20000;
  timings.syncWaitMs = 20000;
  timings.authResponseWaitMs = 20000;
  InstallHelperInterface installer(timings);
  // The result is kept and checked at the very end, because an ASSERT here would return before the
  // helper is stopped and the pipes are removed.
  const bool shaken = installer.handshake(first);
  if (shaken) {
    // The suite's hook passes the new bridge name to the helper over the connection just made,
    // which is how the service comes to take it over.
    MakeSuite(nullptr, [&installer](const std::string& name) { return installer.sendReinit(name); });
    workflow().setCurrentState(LAUNCH_ZDS);
    EXPECT_TRUE(suite_->ovdManager().launchZDS());
    EXPECT_TRUE(Eventually(
        [&] { return serviceLog().find("helper handover ok") != std::string::npos; }));
  }
  int status = 0;
  kill(helper, SIGTERM);
  // Waiting after the signal collects the child, so that no zombie process is left behind.
  waitpid(helper, &status, 0);
  // Without a handshake there is no suite to ask for a bridge name. remove only returns false for
  // a path that does not exist, so pipes that are already gone do no harm.
  for (const std::string& name : {first, suite_ ? suite_->ovdManager().helperBridgeName() : ""}) {
    std::filesystem::remove("/tmp/" + name + "_IN");
    std::filesystem::remove("/tmp/" + name + "_OUT");
  }
  EXPECT_TRUE(shaken);
}

TEST_F(DesktopSuiteTest, DesktopApplicationKeepsOneInstance) {
  MakeSuite();
  ASSERT_TRUE(suite_->ovdManager().launchOVD(false, false, false, false));
  // The first instance must be up before the second launch, or it would be unclear which of them
  // counts as the running one.
  ASSERT_TRUE(Eventually([&] { return appLog().find("start ") != std::string::npos; }));
  ASSERT_TRUE(suite_->ovdManager().launchOVD(false, false, true, false));
  ASSERT_TRUE(Eventually([&] { return appLog().find("second ") != std::string::npos; }));
  const std::string log = appLog();
  // The first and the last match being at the same place proves that only one instance recorded a
  // start.
  EXPECT_EQ(log.find("start "), log.rfind("start "));
  // Searching from the entry of the second launch ties the flag to that launch, which differs from
  // the first in its third argument.
  EXPECT_NE(std::string::npos, log.find("arg --showwindow=false", log.find("second ")));
}

TEST_F(DesktopSuiteTest, MessagesAreDroppedOnceTheProgramEnds) {
  // The pause before the status leaves time to set isShuttingDown after the launch.
  WriteServiceScenario("on connect\n sleep 100\n status Completed\n");
  MakeSuite();
  workflow().setCurrentState(INSTALLING_PRODUCT);
  ASSERT_TRUE(suite_->tolvekWrapperHelper().initialize());
  ASSERT_TRUE(suite_->ovdManager().launchZDS());
  // The library helper was given a lambda that reads this flag, so the suite itself needs no
  // shutdown for messages to be dropped.
  context_->isShuttingDown = true;
  ASSERT_TRUE(Eventually([&] {
    return serviceLog().find("send tolvek.SuiteMessage.zovc.apps.status") != std::string::npos;
  }));
  // That nothing happens cannot be polled for, so the test waits a moment after the status was
  // sent; had it been delivered, Completed would have moved the workflow to POST_PRODUCT_INSTALL.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(INSTALLING_PRODUCT, workflow().getCurrentState());
}

}  // namespace
