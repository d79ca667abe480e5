// The driver loaded through the tester hook into the UI role's window with the real page: it
// records the screens with their pictures and, when asked to, acts through the page's controls.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "emulator/page_html.h"
#include "installer/app/app_controller.h"
#include "installer/app/application_context.h"
#include "platform/window/main_thread.h"
#include "tests/e2e/driver/picture.h"
#include "tests/e2e/driver/web_views.h"
#include "tests/support/fake_context.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/headless_display.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_host.h"
#include "tests/support/test_pki.h"
#include "tests/support/tester_library.h"
#include "ui/view_mediator_ui.h"

namespace {

using file_test::MakeFolder;
using file_test::ReadFile;

// The driver library stays mapped once loaded, which puts the leak checker's exit check after
// the graphics libraries have unloaded their drivers; their memory would show as lost. The check
// runs here instead, while everything is loaded.
class LeakCheckBeforeExit : public ::testing::Environment {
 public:
  void TearDown() override {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
  }
};
const auto* const kLeakCheck = ::testing::AddGlobalTestEnvironment(new LeakCheckBeforeExit);

class DriverWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::UseHeadlessRendering();
    ASSERT_TRUE(platform::InitMainThread()) << "needs a display: run under ./dev test";
  }

  void SetUp() override {
    ASSERT_TRUE(pki_.ok()) << pki_.error();
    testing_support::TrustTestPki(ZOV_CODESIGN_TOOL, pki_.pki());

    // The bundle with the installer's own pages and texts.
    bundle_ = host_.folder() / "Install.app";
    const std::string resources = bundle_ + "/Contents/Resources";
    MakeFolder(resources + "/translations");
    std::filesystem::copy(ZOV_PAGES_DIR, resources + "/resources",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(ZOV_TRANSLATIONS_DIR "/en_US.json",
                               resources + "/translations/en_US.json");
    file_test::WriteFile(resources + "/config.xml",
                         "<config><sapCode>ABCD</sapCode><productName>Orvane</productName></config>");

    ASSERT_TRUE(testing_support::PlaceSignedTesterLibrary(ZOV_CODESIGN_TOOL, ZOV_DRIVER_LIBRARY,
                                                          pki_.pki().leaf));
    out_ = host_.folder() / "driver-out";
    ApplicationContext::setComponents(testing_support::UIRoleComponents(neighbours_, bundle_));
  }
  void TearDown() override {
    Close();
    ApplicationContext::setComponents(ContextComponents());
  }

  // Ends the UI role as the application does: the context with its mediator (which finalises the
  // driver) before the windows.
  void Close() {
    if (controller_) controller_->applicationWillTerminate();
    ApplicationContext::destroyInstance();
    controller_.reset();
  }

  // The UI role's window, with the driver's arguments on the command line; true once the page
  // has started the workflow.
  bool Open(std::vector<std::string> driverArguments) {
    std::vector<std::string> arguments = {"Install", "--driverOut=" + out_};
    arguments.insert(arguments.end(), driverArguments.begin(), driverArguments.end());
    std::vector<const char*> argv;
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    const int argc = static_cast<int>(argv.size());
    ApplicationContext& context = *ApplicationContext::getInstance();
    if (!context.preInitialize(argc, argv.data()) || !context.initialize(argc, argv.data())) {
      return false;
    }
    controller_ = std::make_unique<AppController>(context);
    controller_->applicationDidFinishLaunching();
    return controller_->viewMediator() != nullptr &&
           WaitFor([&] { return Journaled("Workflow::StartWorkflow()"); });
  }

  ViewMediatorUI& view() { return *controller_->viewMediator(); }

  static bool WaitFor(const std::function<bool()>& done) {
    return platform::RunMainLoopUntil(done, std::chrono::seconds(60));
  }
  // The page puts up its spinner by itself as it loads; the window's first screen is always that.
  bool WaitForPageSpinner() const {
    return WaitFor(
        [&] { return Recorded("view=main screen=spinner alert= toast= shot=01-spinner.png"); });
  }
  bool Journaled(const std::string& entry) const { return neighbours_.journal.contains(entry); }
  std::string Record() const { return ReadFile(out_ + "/screens.log"); }
  bool Recorded(const std::string& text) const {
    return Record().find(text) != std::string::npos;
  }
  demo_driver::Picture Shot(const std::string& name) const {
    return demo_driver::Picture(gdk_pixbuf_new_from_file((out_ + "/" + name).c_str(), nullptr));
  }
  // The screen's picture once it is complete: the window's size.
  bool HasShot(const std::string& name) const {
    const demo_driver::Picture shot = Shot(name);
    return shot && gdk_pixbuf_get_width(shot.get()) == 800 &&
           gdk_pixbuf_get_height(shot.get()) == 600;
  }

  file_test::ScopedTestHost host_;
  testing_support::ScopedTestPki pki_;
  fakes::FakeNeighbours neighbours_;
  std::string bundle_;
  std::string out_;
  std::unique_ptr<AppController> controller_;
};

TEST_F(DriverWindowTest, WatchingRecordsEveryScreenWithItsPictureAndClicksNothing) {
  ASSERT_TRUE(Open({}));
  ASSERT_TRUE(WaitForPageSpinner()) << Record();
  view().sendMessageToView("showWelcomeScreen", "{}");
  ASSERT_TRUE(WaitFor([&] { return HasShot("02-welcome.png"); })) << Record();
  // The spinner gave way before it settled and keeps a picture of itself, not of the welcome
  // screen that came next: the window, showing that screen, looks otherwise.
  const demo_driver::Picture spinner = Shot("01-spinner.png");
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(WaitFor([&] {
    std::string error;
    const demo_driver::Picture now = demo_driver::GrabWindow(
        demo_driver::FindFrontView(demo_driver::FindWebViews()).window, error);
    return now && !demo_driver::SamePicture(spinner.get(), now.get());
  }));
  view().sendMessageToView("showErrorAlert", R"({"showRetry":true})");
  ASSERT_TRUE(WaitFor([&] { return HasShot("03-welcome-error.png"); })) << Record();
  EXPECT_TRUE(Recorded("view=main screen=welcome alert=error toast= shot=03-welcome-error.png"));
  EXPECT_FALSE(Journaled("Gateway::InitMessageGateway()"));
  EXPECT_FALSE(Journaled("Workflow::setCurrentUIAction(3)"));
  EXPECT_FALSE(Recorded("click"));

  Close();
  EXPECT_NE(Record().find("end screens=3"), std::string::npos) << Record();
}

TEST_F(DriverWindowTest, AScreenHasItsPictureAtOnceEvenWhenTheInstallerEndsBeforeItSettles) {
  ASSERT_TRUE(Open({}));
  ASSERT_TRUE(WaitForPageSpinner()) << Record();
  view().sendMessageToView("showWelcomeScreen", "{}");
  ASSERT_TRUE(WaitFor([&] { return Recorded("shot=02-welcome.png"); })) << Record();
  Close();
  EXPECT_TRUE(HasShot("02-welcome.png")) << Record();
  EXPECT_FALSE(Recorded("no shot")) << Record();
}

TEST_F(DriverWindowTest, DrivingTakesTheRoadThroughThePagesOwnControls) {
  ASSERT_TRUE(Open({"--driverAuto"}));
  const struct {
    const char* message;
    const char* data;
    const char* reached;
  } road[] = {
      {"showWelcomeScreen", "{}", "Gateway::InitMessageGateway()"},
      {"showGDPRScreen", "", "ETS::sendPIIConsentEvent("},
      {"showErrorAlert", R"({"showRetry":true})", "Workflow::setCurrentUIAction(3)"},
  };
  for (const auto& step : road) {
    view().sendMessageToView(step.message, step.data);
    ASSERT_TRUE(WaitFor([&] {
      return !neighbours_.journal.entriesStartingWith(step.reached).empty();
    })) << step.message << "\n" << Record();
  }
  EXPECT_TRUE(Recorded("click #welcome-continue clicked"));
}

TEST_F(DriverWindowTest, SignsInOnTheIdentityServicesPageWithTheAccountFile) {
  testing_support::LoopbackHttpServer server;
  server.Script("GET", "/signin",
                {.headers = {{"Content-Type", "text/html"}},
                 .body = emulator::SignInPage({.title = "Sign in", .action = "/signin",
                                               .hidden = {{"session", "s1"}},
                                               .email = "", .error = ""})});
  server.Script("POST", "/signin", {.headers = {{"Content-Type", "text/html"}}, .body = "done"});
  const std::string account = host_.folder() / "account";
  file_test::WriteFile(account, "ada@example.test\nsecret&pass\n");
  chmod(account.c_str(), 0600);
  ASSERT_TRUE(Open({"--driverAuto", "--driverAccount=" + account}));

  view().teskView().setUrl(server.BaseUrl() + "/signin");
  controller_->showTeskView();
  ASSERT_TRUE(WaitFor([&] { return server.RequestCount("/signin") == 2; })) << Record();
  const auto requests = server.Requests();
  EXPECT_EQ(requests.back().method, "POST");
  EXPECT_EQ(requests.back().body,
            "session=s1&email=ada%40example.test&password=secret%26pass");
  EXPECT_TRUE(WaitFor([&] { return Recorded("signin submitted view=tesk"); })) << Record();
  EXPECT_EQ(Record().find("secret"), std::string::npos);
}

TEST_F(DriverWindowTest, AScenarioActsThroughThePageAndReportsItsStepsAndScreens) {
  const std::string scenario = host_.folder() / "scenario";
  file_test::WriteFile(scenario,
                       "wait welcome\n"
                       "expect document.getElementById('welcome-continue').textContent !== ''\n"
                       "click #welcome-continue\n"
                       "wait privacy\n"
                       "wait privacy proxy\n"
                       "type #proxy-user someone\n"
                       "expect document.getElementById('proxy-user').value === 'someone'\n"
                       "quit\n");
  ASSERT_TRUE(Open({"--driverScenario=" + scenario, "--driverAuto"}));
  view().sendMessageToView("showWelcomeScreen", "{}");
  ASSERT_TRUE(WaitFor([&] { return Journaled("Gateway::InitMessageGateway()"); })) << Record();
  view().sendMessageToView("showGDPRScreen", "");
  ASSERT_TRUE(WaitFor([&] { return Recorded("step 4 done"); })) << Record();
  view().sendMessageToView("showProxyAlert", "");
  ASSERT_TRUE(WaitFor([&] { return Journaled("Workflow::setCurrentUIAction(4)"); })) << Record();
  view().sendMessageToView("showQuitConfirmation", "{}");
  ASSERT_TRUE(WaitFor([&] { return Journaled("Workflow::setCurrentUIAction(5)"); })) << Record();
  // The scenario acts alone: the road's own privacy step never came.
  EXPECT_TRUE(neighbours_.journal.entriesStartingWith("ETS::sendPIIConsentEvent(").empty());
  // The click's answer comes back to the driver after the page has sent the message on.
  const std::string passed =
      "result passed\nsteps 8/8\nscreens welcome privacy privacy:proxy privacy:quit\n";
  EXPECT_TRUE(WaitFor([&] { return ReadFile(out_ + "/scenario.result") == passed; }))
      << ReadFile(out_ + "/scenario.result");
}

}  // namespace
