// The UI view mediator with a recording host and a fake application delegate: no display.
#include "ui/view_mediator_ui.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/file_utils.h"
#include "foundation/logging/log_target_registry.h"
#include "foundation/logging/logger.h"
#include "installer/log/installer_log.h"
#include "foundation/text/json_members.h"
#include "installer/workflow/workflow_types.h"
#include "platform/system/host_facts_fake.h"
#include "platform/window/app_window.h"
#include "platform/window/display.h"
#include "platform/window/menu.h"
#include "tests/support/fake_view_mediator_host.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/recording_log_target.h"
#include "tests/support/test_host.h"
#include "tests/support/test_pki.h"
#include "ui/fake_app_controller.h"
#include "ui/app_delegate.h"
#include "ui/dock_tile_progress.h"

namespace {

using file_test::MakeFolder;
using file_test::WriteFile;

using ui_test::FakeAppController;

// Opens the dialog-time fields to the tests.
class TestViewMediatorUI : public ViewMediatorUI {
 public:
  using ViewMediatorUI::ViewMediatorUI;
  // Zero stands for no dialog being timed; the error alert test sees 0 again once the retry click
  // has closed the timing.
  int64_t dialogOpenedAt() {
    std::lock_guard lock(progressMutex);
    return errorDialogOpenedAt;
  }
  // Keeps the length in seconds of a dialog that has closed, so it is read after the answer:
  // opened at 1000 and answered at 1012 gives 12.
  int32_t dialogSeconds() {
    std::lock_guard lock(progressMutex);
    return errorDialogSeconds;
  }
  // Packs the three weights into one decimal number so that a test can check them in one
  // comparison: 30, 60 and 10 give 306010. The digits stay apart only while the async and product
  // weights are below 100.
  int32_t weights() {
    std::lock_guard lock(progressMutex);
    return zovWeightage * 10000 + asyncWeightage * 100 + productWeightage;
  }
};

// Gives each test a bundle folder with two translation files, a journal shared by the fake host
// and fake controller, and a log target that records the mediator's lines. A test calls Make
// before it touches view_ or host_fake_, which are null until then.
class ViewMediatorUITest : public ::testing::Test {
 protected:
  // The two files differ on purpose: en_US has a title and a menu text, while fr_FR has an empty
  // title and no menu text, which drives the title fallback.
  void SetUp() override {
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&log_));
    SetInstallerLogger(&logger_);
    bundle_ = host_.folder() / "Install.app";
    MakeFolder(bundle_ + "/Contents/Resources/translations");
    WriteFile(bundle_ + "/Contents/Resources/translations/en_US.json",
              R"({"ovi.window.title":"{appName} Installer","ovi.menu.About":"About {0}"})");
    WriteFile(bundle_ + "/Contents/Resources/translations/fr_FR.json",
              R"({"ovi.window.title":""})");
  }
  // The mediator goes first, while the installer logger and the recording target are still in
  // place for lines it may write as it is destroyed. After this host_fake_ no longer points to a
  // live host.
  void TearDown() override {
    view_.reset();
    SetInstallerLogger(nullptr);
    tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&log_);
  }

  // Builds a fresh mediator over a new fake host. The raw host pointer is taken before the move,
  // since the mediator owns the host from then on. A second call replaces the mediator, so
  // references and host pointers from the earlier call are dead, while journal_ and the log
  // records carry over.
  TestViewMediatorUI& Make(const std::string& locale = "en_US") {
    auto host = std::make_unique<fakes::FakeViewMediatorHost>(journal_);
    host_fake_ = host.get();
    host->bundle = bundle_;
    host->localeName = locale;
    view_ = std::make_unique<TestViewMediatorUI>(std::move(host), 0, nullptr);
    // Passes the host's own field and not the parameter, because the locale test expects a refused
    // locale to be replaced by en_US in that field.
    view_->loadTranslations(host_fake_->localeName);
    view_->setAppController(&app_);
    return *view_;
  }

  // Returns the parsed context and fills title on the way. A parse failure is recorded by the
  // EXPECT but does not stop the test, which then goes on with whatever was parsed.
  Json::Value InitData(std::string& title) {
    Json::Value data;
    EXPECT_TRUE(json_members::ParseJson(view_->getInitData(title), data));
    return data;
  }

  // The names the mediator sent on to the page, from its trace lines.
  std::vector<std::string> SentToPage() const {
    std::vector<std::string> names;
    const std::string prefix = "Sending message to UI: ";
    for (const auto& record : log_.Records()) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test
      // that skips lines quoting the phrase further in. What follows the prefix is the bare
      // message name.
      if (record.message.rfind(prefix, 0) == 0) names.push_back(record.message.substr(prefix.size()));
    }
    return names;
  }

  file_test::ScopedTestHost host_;
  std::string bundle_;
  // Declared ahead of app_ and view_, which write to it, so it is built before them and destroyed
  // after them.
  fakes::CallJournal journal_;
  FakeAppController app_{journal_};
  // Not owned: it points into the host held by view_ and is valid until the next Make or TearDown.
  fakes::FakeViewMediatorHost* host_fake_ = nullptr;
  std::unique_ptr<TestViewMediatorUI> view_;
  testing_support::RecordingLogTarget log_{"ViewMediatorUITest"};
  tarvo::Logger logger_{"ViewMediatorUITest"};
};

TEST_F(ViewMediatorUITest, InitDataTitleFallsBackAndCarriesTheContext) {
  struct Case {
    const char* locale;
    bool inApp;
    const char* title;
  };
  // With en_US the {appName} in the title is filled with the product, giving "Sketchbook
  // Installer". The empty fr_FR title counts as missing, and the fallback then depends on the
  // in-app flag: a fixed name without it, one built with the product with it.
  const Case cases[] = {
      {"en_US", false, "Sketchbook Installer"},
      {"fr_FR", false, "Zelvo Orvane"},
      {"fr_FR", true, "Zelvo Sketchbook"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + (c.inApp ? " in-app" : ""));
    Make(c.locale);
    // The host fields are set after Make because it creates the host, and before InitData because
    // that is when the context is put together.
    host_fake_->inAppInstaller = c.inApp;
    host_fake_->product = "Sketchbook";
    std::string title;
    const Json::Value data = InitData(title);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(data["applicationName"].asString(), "Sketchbook");
    EXPECT_EQ(data["platform"].asString(), "mac");
    EXPECT_EQ(data["locale"].asString(), c.locale);
    EXPECT_EQ(data["inAppInstaller"].asBool(), c.inApp);
    EXPECT_EQ(data["autoDeleteAfterInstall"].asString(), "true");
    EXPECT_TRUE(data["localizationStringMap"].isObject());
  }
}

TEST_F(ViewMediatorUITest, LocalesWithoutTheirFileOrThatAreNoLocaleTakeEnUs) {
  // A file the text "../x" would reach from the translations folder.
  WriteFile(bundle_ + "/Contents/Resources/x.json", R"({"ovi.window.title":"planted"})");
  // de_DE is well formed but has no file. "translations/../x.json" is the planted file, and
  // "translations/en_US/../../x.json" folds to the same path. "e" is too short for a locale, and
  // "en_USABCD" only begins like one.
  for (const char* locale : {"de_DE", "../x", "en_US/../../x", "e", "en_USABCD"}) {
    SCOPED_TRACE(locale);
    Make(locale);
    EXPECT_EQ(host_fake_->localeName, "en_US");
    // Had the planted file been read, the title would be "planted". The text comes back with
    // {appName} still in it, as getLocalizedString fills in no placeholders.
    EXPECT_EQ(view_->getLocalizedString("ovi.window.title"), "{appName} Installer");
    std::string title;
    EXPECT_EQ(InitData(title)["locale"].asString(), "en_US");
  }
}

// The file spells the key "ovi.menu.About", and the upper-case request must still find it. A key
// that is absent gives an empty string, which callers can test for before falling back.
TEST_F(ViewMediatorUITest, TranslationsIgnoreTheCaseOfTheirKeys) {
  Make();
  EXPECT_EQ(view_->getLocalizedString("OVI.MENU.ABOUT"), "About {0}");
  EXPECT_EQ(view_->getLocalizedString("ovi.menu.Quit"), "");
}

TEST_F(ViewMediatorUITest, HighDpiFollowsTheScreenScale) {
  Make();
  // 144 is twice the 72 of a plain screen and counts as high. The 0 row is never set on the facts,
  // so it covers a host that reports no screen resolution.
  for (const auto& [dpi, text] : {std::pair{144.0, "true"}, {72.0, "false"}, {0.0, "false"}}) {
    platform::FakeHostFacts facts;
    if (dpi > 0) facts.SetScreenDpi(dpi);
    // The facts are declared before the override that refers to them, so the override ends first
    // on each pass and the next row starts clean.
    platform::ScopedHostFactsOverride use(facts);
    std::string title;
    EXPECT_EQ(InitData(title)["isHighDpi"].asString(), text) << dpi;
  }
}

TEST_F(ViewMediatorUITest, ProgressMessagesNeverReachThePage) {
  Make();
  // The weights arrive as text inside the JSON and must come out as numbers.
  view_->sendMessageToView("updateInstallWeightage",
                           R"({"zovWeightage":"30","asyncWeightage":"60","productWeightage":"10"})");
  EXPECT_EQ(view_->weights(), 306010);
  // Changes the first weight alone: 45 * 10000 + 60 * 100 + 10 = 456010, so the other two keep
  // their values.
  view_->sendMessageToView("updateZOVInstallWeightage", "45");
  EXPECT_EQ(view_->weights(), 456010);
  // Each of these four yields one "updateProgress" in the list below, while the two weight
  // messages above yield none. An ordinary message such as showMainScreen goes through under its
  // own name.
  for (const char* name : {"updateZOVProgress", "updateProductProgress", "updateAsyncProgress",
                           "updateZdsInitProgress"}) {
    view_->sendMessageToView(name, "10");
  }
  view_->sendMessageToView("showMainScreen", "");
  // The page hears of them only through the estimate.
  EXPECT_EQ(SentToPage(), (std::vector<std::string>{"updateProgress", "updateProgress",
                                                    "updateProgress", "updateProgress",
                                                    "showMainScreen"}));
}

TEST_F(ViewMediatorUITest, ErrorAlertShowsTheMainViewAndTimesTheDialog) {
  Make();
  // The fake clock is set before the alert, because the opening time is read as the message is
  // handled. Moving it to 1012 before the click makes the pause 1012 - 1000 = 12 seconds.
  host_fake_->nowSeconds = 1000;
  view_->sendMessageToView("showErrorAlert", "{}");
  EXPECT_TRUE(journal_.contains("App::showMainView()"));
  EXPECT_TRUE(journal_.contains("Window::Present()"));
  EXPECT_EQ(view_->dialogOpenedAt(), 1000);
  host_fake_->nowSeconds = 1012;
  view_->processMessageFromView("retryClicked", "");
  EXPECT_EQ(view_->dialogSeconds(), 12);
  EXPECT_EQ(view_->dialogOpenedAt(), 0);
  // A quit confirmation while the product installs in the background is no pause.
  host_fake_->state = INSTALLING_ASYNC_PRODUCT;
  view_->sendMessageToView("showQuitConfirmation", "{}");
  EXPECT_EQ(view_->dialogOpenedAt(), 0);
  EXPECT_EQ(view_->viewMode(), 0);
  EXPECT_EQ(SentToPage(), (std::vector<std::string>{"showErrorAlert", "showQuitConfirmation"}));
}

// Two ready pages give two full starts, so nothing may guard the start as a one-time step. An
// expired page gets "reinitialize" and the spinner but starts no workflow, which is why three
// messages leave both counts at 2.
TEST_F(ViewMediatorUITest, DocumentReadyInitialisesAndStartsTheWorkflowEachTime) {
  Make();
  view_->processMessageFromView("documentReady", "");
  view_->processMessageFromView("documentReady", "");
  view_->processMessageFromView("documentExpired", "");
  EXPECT_EQ(SentToPage(),
            (std::vector<std::string>{"initialize", "showSpinnerScreen", "initialize",
                                      "showSpinnerScreen", "reinitialize", "showSpinnerScreen"}));
  EXPECT_EQ(journal_.count("Workflow::StartWorkflow()"), 2);
  EXPECT_EQ(journal_.count("ETS::sendServiceEvent(wur-ui-launch)"), 2);
  EXPECT_EQ(app_.window_.Title(), "Orvane Installer");
  EXPECT_TRUE(journal_.contains("App::localizeMenu()"));
  EXPECT_TRUE(journal_.contains("App::adjustTrafficLights()"));
}

// Mode 0 is the main view, 1 the view opened by showTeskView and 2 the type-3 window.
TEST_F(ViewMediatorUITest, ViewModesFollowTheShownViews) {
  Make();
  view_->showTeskView();
  EXPECT_EQ(view_->viewMode(), 1);
  // With this flag set, the next showTeskView sends showWebSSOPollingScreen to the page in place
  // of showLUMOScreen.
  view_->setShowSSOInfo(true);
  view_->showTeskView();
  view_->showTeskType3WindowOnMainThread();
  EXPECT_EQ(view_->viewMode(), 2);
  // The main view takes the window back from the type-3 window.
  view_->showMainView();
  EXPECT_EQ(view_->viewMode(), 0);
  EXPECT_EQ(journal_.count("App::hideTeskType3Window()"), 1);
  // The type-3 window is already gone, so a repeated call must not hide it again and the count
  // stays at 1.
  view_->showMainView();
  EXPECT_EQ(journal_.count("App::hideTeskType3Window()"), 1);
  EXPECT_EQ(SentToPage(),
            (std::vector<std::string>{"showLUMOScreen", "showWebSSOPollingScreen"}));
}

// The page chooses this text. Used as a printf format, "%s" and "%n" would read and write through
// arguments that do not exist, so the line must be logged as data and arrive unchanged.
TEST_F(ViewMediatorUITest, PageLogLinesAreNeverFormats) {
  Make();
  view_->processMessageFromView("logMessage", "50%s done %n");
  bool found = false;
  for (const auto& record : log_.Records()) {
    if (record.component == "MainJs") found = found || record.message == "50%s done %n";
  }
  EXPECT_TRUE(found);
}

TEST_F(ViewMediatorUITest, AdminOnlyWorkflowActionsGoToTheChildButOpenersStayHere) {
  const std::string forwarded = "Gateway::sendMessageToOtherViewMediator(";
  struct Case {
    const char* name;
    bool root;
    bool toChild;
  };
  // In an admin-only state a process that is not root hands workflow clicks to the other mediator.
  // Messages that open something, and editLocationClicked, are handled here whatever the state. A
  // root process forwards nothing, hence the false in its rows.
  const Case cases[] = {
      {"retryClicked", false, true},         {"cancelButtonClicked", false, true},
      {"openurl", false, false},             {"openUrlInBrowser", false, false},
      {"openFileURL", false, false},         {"openTaskManager", false, false},
      {"editLocationClicked", false, false}, {"retryClicked", true, false},
      {"openFileURL", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.root ? " as root" : ""));
    Make();
    host_fake_->root = c.root;
    host_fake_->state = DOWNLOAD_AND_LOAD_DORN;
    // Guards the table: if this state lost its admin-only bit, the rows that expect no forwarding
    // would pass without proving anything.
    ASSERT_NE(0, DOWNLOAD_AND_LOAD_DORN & kStateAdminOnly);
    // The journal outlives each Make, so an entry forwarded in an earlier row would otherwise
    // count for this one.
    journal_.clear();
    view_->processMessageFromView(c.name, "");
    EXPECT_EQ(!journal_.entriesStartingWith(forwarded).empty(), c.toChild);
  }
  // Outside the admin-only states everything is handled here.
  Make();
  host_fake_->state = SHOWING_WELCOME_SCREEN;
  EXPECT_EQ(view_->routeOf("retryClicked"), ViewMediatorUI::Route::kLocal);
}

TEST_F(ViewMediatorUITest, QuitConfirmedDisablesTheCloseButton) {
  Make();
  view_->processMessageFromView("quitConfirmationYesClicked", "{}");
  // Compares both ways: with a display the call must be there, and without one it must be absent.
  EXPECT_EQ(journal_.contains("Window::SetCloseButtonEnabled(false)"), platform::HasDisplay());
}

// The last number turns from 0 to 1 after the double click while the four window numbers stay as
// they were. With no controller there is no window to ask, so every number is 0 instead of a stale
// value.
TEST_F(ViewMediatorUITest, DimensionsArgumentOfTheWindow) {
  Make();
  EXPECT_EQ(view_->getWindowDimensionsArgument(), "--dims=120:80:1024:640:0");
  view_->processMessageFromView("topNavDoubleClick", "");
  EXPECT_EQ(view_->getWindowDimensionsArgument(), "--dims=120:80:1024:640:1");
  view_->setAppController(nullptr);
  EXPECT_EQ(view_->getWindowDimensionsArgument(), "--dims=0:0:0:0:0");
  EXPECT_EQ(view_->getWindowWidth(), 0);
}

TEST(DockTileProgressTest, FilledColumnsOfTheBar) {
  struct Case {
    uint64_t value;
    int columns;
  };
  // The share is rounded down: 1 of 100 over 128 columns is 1.28 and fills 1, and 99 is 126.72 and
  // fills 126. A value past the total, such as 250, stops at the full 128.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{50, 64}, Case{99, 126}, Case{100, 128},
                        Case{250, 128}}) {
    EXPECT_EQ(DockTileProgress::filledColumns(c.value, 100, 128), c.columns) << c.value;
  }
  // A total of 0 has no share to compute, so the bar is empty and nothing is divided by zero.
  EXPECT_EQ(DockTileProgress::filledColumns(5, 0, 128), 0);
}

}  // namespace

namespace {

// Adds a test signing chain and the folder the tester library is loaded from, so that each test
// decides who signed the file and who may write to its folder.
class TesterLibraryTest : public ViewMediatorUITest {
 protected:
  void SetUp() override {
    ViewMediatorUITest::SetUp();
    ASSERT_TRUE(pki_.ok()) << pki_.error();
    // The test chain has to be trusted before the first Cycle, or even the properly signed library
    // would be refused.
    testing_support::TrustTestPki(ZOV_CODESIGN_TOOL, pki_.pki());
    ASSERT_TRUE(FileUtils::GetFolderPath(FOLDER_LOCAL_ZELVO, folder_));
    // Mode 0755 leaves writing to the owner alone, which is the state the loading test starts from
    // and later returns to.
    MakeFolder(folder_, 0755);
    record_ = host_.folder() / "tester.record";
  }

  // The test tester library in place, signed by `identity` unless null.
  void PlaceTester(const testing_support::TestSigningIdentity* identity) {
    const std::string path = folder_ + "/" + kHTMLViewTesterFileName;
    // Overwriting lets one test place the library repeatedly; each copy starts from the original
    // file, without the signature of the round before.
    std::filesystem::copy_file(ZOV_TESTER_TEST_LIBRARY, path,
                               std::filesystem::copy_options::overwrite_existing);
    // The copy brings the permission bits of its source along, so the mode is set outright to keep
    // the result independent of the build folder.
    chmod(path.c_str(), 0644);
    if (identity != nullptr) {
      // A failed ASSERT leaves only this helper; the test body goes on with the file as it is.
      ASSERT_TRUE(testing_support::SignWithIdentity(ZOV_CODESIGN_TOOL, path, *identity));
    }
  }

  // Makes and destroys a mediator, and gives what the tester recorded.
  std::string Cycle() {
    // Clears the record of the previous cycle, so the result shows this mediator alone.
    std::remove(record_.c_str());
    const std::string option = "--testerRecord=" + record_;
    // argv points into option, which therefore has to live as long as the mediator may read its
    // arguments.
    const char* argv[] = {"Install", option.c_str()};
    auto host = std::make_unique<fakes::FakeViewMediatorHost>(journal_);
    auto view = std::make_unique<ViewMediatorUI>(std::move(host), 2, argv);
    const bool registers = view->testerRegisterHTMLView() != nullptr;
    // The record is read after the mediator is destroyed, because the "finalize" line is written
    // only then; registers was asked earlier, while the view still existed. If no tester ran there
    // is no file, and the stream yields an empty string.
    view.reset();
    std::ifstream in(record_);
    std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return recorded + (registers ? "registers" : "");
  }

  testing_support::ScopedTestPki pki_;
  std::string folder_;
  std::string record_;
};

// Each step removes one reason for refusal: no file, no signature, a signature by another maker,
// then the right signature in a folder its group may write to. Only the last step, with the folder
// back at 0755, loads the library and runs it from initialize to finalize.
TEST_F(TesterLibraryTest, LoadsOnlyASignedTesterThatOnlyItsOwnerMayChange) {
  EXPECT_EQ(Cycle(), "");  // none there
  PlaceTester(nullptr);
  EXPECT_EQ(Cycle(), "");
  PlaceTester(&pki_.pki().otherMakerLeaf);
  EXPECT_EQ(Cycle(), "");
  PlaceTester(&pki_.pki().leaf);
  // Group write on the folder is enough for a refusal although the file itself is signed and 0644,
  // since whoever may write to the folder can replace the file.
  chmod(folder_.c_str(), 0775);
  EXPECT_EQ(Cycle(), "");
  chmod(folder_.c_str(), 0755);
  EXPECT_EQ(Cycle(), "initialize\nfinalize\nregisters");
}

}  // namespace
