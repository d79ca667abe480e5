// The UI role's window on a display: the application delegate with the windowed view mediator,
// the bundle's page and a signed tester library.
#include "installer/app/app_controller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/files/file_utils.h"
#include "installer/app/application_context.h"
#include "installer/workflow/workflow_manager.h"
#include "installer/workflow/workflow_types.h"
#include "platform/window/main_thread.h"
#include "tests/support/fake_context.h"
#include "tests/support/fake_view_mediator_host.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/headless_display.h"
#include "tests/support/test_host.h"
#include "tests/support/test_pki.h"
#include "tests/support/tester_library.h"
#include "ui/html_view_tester.h"
#include "ui/view_mediator_ui.h"

namespace {

using file_test::MakeFolder;
using file_test::WriteFile;
using std::chrono::seconds;

// Answers "initialize" with a retry and every spinner with a help-menu event, so that what the
// page received shows in the host's journal.
constexpr char kPage[] = R"(<!doctype html><html><body><script>
function messageFromNative(name, data) {
  if (name === "initialize") JSObject.messageFromHtml("retryClicked", "");
  if (name === "showSpinnerScreen") JSObject.messageFromHtml("helpMenuOpened", "");
}
window.addEventListener("load", function () { JSObject.messageFromHtml("documentReady", ""); });
</script></body></html>)";
constexpr char kSpinnerSeen[] = "Ingest::sendEvent(|Help|render|menu||{})";

class AppControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::UseHeadlessRendering();
    ASSERT_TRUE(platform::InitMainThread()) << "needs a display: run under ./dev test";
  }

  void SetUp() override {
    ASSERT_TRUE(pki_.ok()) << pki_.error();
    testing_support::TrustTestPki(ZOV_CODESIGN_TOOL, pki_.pki());

    bundle_ = host_.folder() / "Install.app";
    const std::string resources = bundle_ + "/Contents/Resources";
    MakeFolder(resources + "/resources");
    MakeFolder(resources + "/translations");
    WriteFile(resources + "/config.xml",
              "<config><sapCode>ABCD</sapCode><productName>Orvane</productName></config>");
    WriteFile(resources + "/resources/index.html", kPage);
    WriteFile(resources + "/translations/en_US.json",
              R"({"ovi.window.title":"{appName} Installer","ovi.menu.About":"About {0}"})");

    ASSERT_TRUE(testing_support::PlaceSignedTesterLibrary(ZOV_CODESIGN_TOOL, ZOV_TESTER_TEST_LIBRARY,
                                                          pki_.pki().leaf));
    record_ = host_.folder() / "tester.record";
    ApplicationContext::setComponents(testing_support::UIRoleComponents(neighbours_, bundle_));
  }
  void TearDown() override {
    ApplicationContext::destroyInstance();
    ApplicationContext::setComponents(ContextComponents());
  }

  // A context in the UI role, as the program makes it before the application starts.
  ApplicationContext& StartContext() {
    const std::string option = "--testerRecord=" + record_;
    const char* argv[] = {"Install", option.c_str()};
    ApplicationContext& context = *ApplicationContext::getInstance();
    EXPECT_TRUE(context.preInitialize(2, argv));
    EXPECT_TRUE(context.initialize(2, argv));
    return context;
  }

  bool WaitFor(const std::function<bool()>& done) {
    return platform::RunMainLoopUntil(done, seconds(60));
  }
  bool Journaled(const std::string& entry) const { return neighbours_.journal.contains(entry); }

  std::string Recorded() const {
    std::ifstream in(record_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  file_test::ScopedTestHost host_;
  testing_support::ScopedTestPki pki_;
  fakes::FakeNeighbours neighbours_;
  std::string bundle_;
  std::string record_;
};

TEST_F(AppControllerTest, WindowLoadsThePageRoutesItsMessagesAndEndsOnlyWhenTheWorkflowDoes) {
  ApplicationContext& context = StartContext();
  AppController controller(context);
  controller.applicationDidFinishLaunching();
  ViewMediatorUI* view = controller.viewMediator();
  ASSERT_NE(view, nullptr);
  platform::AppWindow& window = *controller.window();

  // The page reports ready: the init data goes to it, the workflow starts and the window shows.
  ASSERT_TRUE(WaitFor([&] { return Journaled("Workflow::setCurrentUIAction(3)"); }));
  EXPECT_TRUE(Journaled("Workflow::StartWorkflow()"));
  EXPECT_TRUE(window.IsVisible());
  EXPECT_EQ(window.Title(), "Orvane Installer");
  ASSERT_TRUE(WaitFor([&] { return neighbours_.journal.count(kSpinnerSeen) == 1; }));
  EXPECT_EQ(Recorded(), "initialize\nregister main\nregister tesk\n");

  // Closing the type-3 window starts the sign-in over, from the spinner in the main view.
  controller.showTeskType3Window();
  controller.teskType3Window()->RequestClose();
  EXPECT_EQ(context.workflowManager().getCurrentState(), START_SIGNIN_WORKFLOW);
  EXPECT_FALSE(controller.teskType3Window()->IsVisible());
  EXPECT_TRUE(window.IsVisible());
  ASSERT_TRUE(WaitFor([&] { return neighbours_.journal.count(kSpinnerSeen) == 2; }));

  // Menu titles: translated with the product's name, or kept.
  platform::Menu menu;
  menu.items.resize(3);
  menu.items[0].title = "About";
  menu.items[1].separator = true;
  menu.items[2].title = "Hide";
  controller.localizeMenu(menu);
  EXPECT_EQ(menu.items[0].title, "About Orvane");
  EXPECT_EQ(menu.items[2].title, "Hide");

  // The buttons keep their places over the page's top bar when the window changes size.
  window.Resize(1000, 700);
  ASSERT_TRUE(WaitFor([&] { return window.ContentBounds().width == 1000; }));
  const int expectedX[] = {15, 35, 55};
  const platform::WindowButton buttons[] = {platform::WindowButton::kClose,
                                            platform::WindowButton::kMinimise,
                                            platform::WindowButton::kZoom};
  // The new places show after the next layout.
  WaitFor([&] {
    const platform::Rect zoom = window.WindowButtonFrame(platform::WindowButton::kZoom);
    return zoom.x == 55 && zoom.height > 0 && zoom.y + zoom.height == 28;
  });
  for (int i = 0; i < 3; ++i) {
    const platform::Rect frame = window.WindowButtonFrame(buttons[i]);
    EXPECT_EQ(frame.x, expectedX[i]);
    EXPECT_GT(frame.height, 0);
    EXPECT_EQ(frame.y + frame.height, 28);
  }

  // Quit and close before the end are the page's cancel; the window stays.
  neighbours_.journal.clear();
  controller.mainMenu().items[0].submenu->items[0].action();
  window.ClickWindowButton(platform::WindowButton::kClose);
  EXPECT_EQ(neighbours_.journal.count("Workflow::setCurrentUIAction(4)"), 2);
  EXPECT_TRUE(window.IsVisible());

  // In the terminate state the workflow's request ends the application and its context.
  context.workflowManager().setCurrentState(TERMINATE_WUR);
  view->terminateApplication();
  platform::RunMainLoop();
  controller.applicationWillTerminate();
  EXPECT_EQ(controller.viewMediator(), nullptr);
  EXPECT_TRUE(Journaled("Gateway::waitForTermination()"));
  EXPECT_EQ(Recorded(), "initialize\nregister main\nregister tesk\nfinalize\n");
}

}  // namespace
