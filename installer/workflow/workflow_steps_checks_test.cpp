/*
 * Drives the check steps one state at a time against fakes and judges a step by the state it
 * leaves, the alerts the fake view collected and the calls recorded in a shared journal. A test
 * sets up the fakes and the context, runs a step through the workflow's handler table, then reads
 * back those three. The journal and the alert list keep growing from run to run, so a test that
 * runs several steps clears them wherever a missing entry or a count matters. Later runs in a test
 * often build on the settings left by earlier ones, so the order of the blocks is part of the
 * test.
 */
#include "installer/workflow/workflow_steps_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "installer/install/installer_locks_test_fixture.h"
#include "installer/install/other_installer_handler.h"
#include "installer/workflow/pii_notice_prefs.h"
#include "installer/workflow/script_runner_test_setting.h"
#include "installer/workflow/workflow_test_fixture.h"
#include "platform/system/host_facts_fake.h"

namespace {

// Handed to the steps in place of the default script limit, so a compatibility script that hangs
// is bounded by 200 ms here.
constexpr std::chrono::milliseconds kScriptTimeLimit{200};

// Builds the journal entry of one analytics event, with the fields already joined by bars. Fields
// that start with a bar stand for an event without a name: "|Internal|status" with no params gives
// "Ingest::sendEvent(|Internal|status|{})".
std::string Ingest(const std::string& fields, const std::string& params = "{}") {
  return "Ingest::sendEvent(" + fields + "|" + params + ")";
}

// Fixture whose handler table runs steps built here, with the fake clock and the short script
// limit. Tests call Run and never the handlers directly, so the registration and the dispatch by
// state are exercised as well.
class WorkflowStepsChecksTest : public WorkflowTest {
 protected:
  // The base set-up comes first because the steps take references to the context and the workflow.
  // Registering comes last, so the handlers in the table are those of the steps built here.
  void SetUp() override {
    WorkflowTest::SetUp();
    UseBuiltScriptRunner();
    steps_ = std::make_shared<WorkflowStepsChecks>(*context_, workflow(), neighbours_.clock,
                                                   kScriptTimeLimit);
    WorkflowStepsChecks::registerHandlers(steps_);
  }
  // The steps may still be fetching the hardware summary from the fake host facts: end them, and
  // the context whose handlers hold them, before the facts go.
  void TearDown() override {
    // Dropping this pointer does not end the steps by itself, because the registered handlers
    // share ownership; they go once the context releases its table. Waiting for the destructors
    // would be too late: members of this class, the host facts among them, are destroyed before
    // those of its base classes.
    steps_.reset();
    context_.reset();
  }

  fakes::FakeUserProfile& profile() { return *neighbours_.userProfile; }
  fakes::FakeProductsData& catalogue() { return *neighbours_.products; }
  fakes::FakeMessageGateway& gateway() { return *neighbours_.gateway; }
  // Makes the fake host report the given OS version. The file is written before the override is
  // installed, and emplace ends an override that is still in place before it makes the new one.
  void RunOn(const std::string& version) {
    host_facts_.SetFile("/etc/os-release", "VERSION_ID=\"" + version + "\"\n");
    use_host_facts_.emplace(host_facts_);
  }
  // Runs the step of `state` with nothing pending.
  void Run(int32_t state) { Step(state, UI_ACTION_NONE); }
  // Searches everything journaled since the last clear, not just the latest run. A negative check
  // therefore says something about one step only if the journal was cleared before it or the entry
  // could not have come earlier.
  bool Logged(const std::string& entry) const { return neighbours_.journal.contains(entry); }

  std::shared_ptr<WorkflowStepsChecks> steps_;
  // Declared before the override that refers to it, so that the override is destroyed first and
  // never outlives the facts.
  platform::FakeHostFacts host_facts_;
  std::optional<platform::ScopedHostFactsOverride> use_host_facts_;
};

// The manager's own handlers, without those of the fixture below (the locks have their own).
TEST_F(WorkflowTest, EveryCheckStepHasItsHandler) {
  // A state passes if its step either moved the workflow on or left a trace in the journal.
  // Clearing the journal per state keeps the entries of one step from vouching for the next.
  for (const int32_t state :
       {CHECK_GENERAL_SYSTEM_REQUIREMENTS, CHECK_FOR_PROXY, CHECK_FOR_NETWORK,
        CHECK_FOR_PLATFORM_COMPATIBILITY, CHECK_PRODUCT_SYSTEM_REQUIREMENTS, SHOW_WELCOME_SCREEN,
        START_SIGNIN_WORKFLOW, SIGNIN_COMPLETE, SHOW_GDPR_SCREEN, GDPR_SCREEN_SHOWN,
        SHOW_MAIN_SCREEN}) {
    journal().clear();
    Step(state, UI_ACTION_NONE);
    EXPECT_TRUE(workflow().getCurrentState() != state || !journal().entries().empty())
        << WorkflowManager::getStateName(state);
  }
}

// The machine-wide locks and the other-installer channel live in folders of this test.
class AcquireLocksTest : public InstallerLocksTest {};

// With nothing held, one step takes the locks, shows the spinner, stamps the time the screen
// appeared from the fake clock (777) and moves on. The locks outlive the step: the bootstrapper
// mutex is no longer free afterwards, so the test releases them itself at the end.
TEST_F(AcquireLocksTest, TakesTheLocksOrWaitsForTheRunningInstaller) {
  neighbours_.clock->seconds = 777;
  Step(ACQUIRE_LOCKS, UI_ACTION_NONE);
  EXPECT_EQ(workflow().getCurrentScreen(), SPINNER_BEFORE_WELCOME_SCREEN);
  EXPECT_EQ(context_->screenShownTime, 777);
  EXPECT_EQ(workflow().getCurrentState(), CHECK_GENERAL_SYSTEM_REQUIREMENTS);
  EXPECT_EQ(workflow().lockStatus, InstallerLocks::kAllLocksObtained);
  EXPECT_EQ(context_->getOtherInstallerHandler().mode(), OtherInstallerHandler::kModeLockHolder);
  EXPECT_FALSE(MutexFree(InstallerLocks::kBootstrapperLockId));
  workflow().releaseInstallerLocks(false);
}

// A busy bootstrapper lock is treated as a wait and not as a failure: the state stays at the
// locks, the action waits for the user, and the other-installer handler runs as the second
// installer. The returned holder must stay in scope, since it keeps the mutex taken during the
// step.
TEST_F(AcquireLocksTest, AnotherInstallerOfThisKindHoldsTheFirstLock) {
  const auto held = HoldMutex(InstallerLocks::kBootstrapperLockId);
  Step(ACQUIRE_LOCKS, UI_ACTION_NONE);
  EXPECT_EQ(workflow().getCurrentState(), ACQUIRE_LOCKS);
  EXPECT_EQ(workflow().lockStatus, InstallerLocks::kBootstrapperLockBusy);
  EXPECT_EQ(workflow().getCurrentUIAction(), UI_ACTION_WAITING_FOR_USER);
  EXPECT_EQ(context_->getOtherInstallerHandler().mode(),
            OtherInstallerHandler::kModeSecondInstaller);
}

// A busy lock of the other sort does not start the other-installer handler. Exactly one alert,
// with code 81, shows that the failure is reported once and not again by the step.
TEST_F(AcquireLocksTest, OtherLockFailuresWereReportedByTheLocks) {
  const auto held = HoldSemaphore(InstallerLocks::kWURLockId, 1);
  Step(ACQUIRE_LOCKS, UI_ACTION_NONE);
  EXPECT_EQ(workflow().getCurrentState(), ACQUIRE_LOCKS);
  EXPECT_EQ(workflow().lockStatus, InstallerLocks::kWURLockBusy);
  EXPECT_EQ(context_->getOtherInstallerHandler().mode(), OtherInstallerHandler::kModeNotStarted);
  ASSERT_EQ(view().alerts.size(), 1u);
  EXPECT_EQ(view().alerts[0].codeText, "81");
}

// The required version depends on the install mode. 10.11.6 is too old for ESD but passes in
// normal mode, and ESD with the MQT flag accepts it too; 10.6.8 fails even with that relief. The
// last row covers a version with a single component.
TEST_F(WorkflowStepsChecksTest, GeneralSystemRequirementsCheckTheOSVersion) {
  struct Case {
    const char* os;
    int32_t installMode;
    bool mqt;
    bool passes;
  };
  const Case cases[] = {
      {"10.11.6", ApplicationContext::kInstallModeESD, false, false},
      {"10.11.6", ApplicationContext::kInstallModeESD, true, true},
      {"10.12", ApplicationContext::kInstallModeESD, false, true},
      {"10.11.6", ApplicationContext::kInstallModeNormal, false, true},
      {"10.6.8", ApplicationContext::kInstallModeNormal, false, false},
      {"10.6.8", ApplicationContext::kInstallModeESD, true, false},
      {"12", ApplicationContext::kInstallModeOEMESD, false, true},
  };
  for (const Case& c : cases) {
    // Ends the override of the previous row before RunOn rewrites the version file beneath it.
    use_host_facts_.reset();
    RunOn(c.os);
    context_->installMode = c.installMode;
    context_->isMQTMode = c.mqt;
    // Without this the alert of a failed row would still be listed when the next row counts its
    // alerts.
    view().alerts.clear();
    Run(CHECK_GENERAL_SYSTEM_REQUIREMENTS);
    if (c.passes) {
      EXPECT_EQ(workflow().getCurrentState(), CHECK_FOR_PROXY) << c.os;
      EXPECT_TRUE(view().alerts.empty()) << c.os;
      continue;
    }
    // A failed check keeps the workflow in the same state behind one alert that cannot be retried,
    // so it stays there until the user answers.
    EXPECT_EQ(workflow().getCurrentState(), CHECK_GENERAL_SYSTEM_REQUIREMENTS) << c.os;
    ASSERT_EQ(view().alerts.size(), 1u) << c.os;
    EXPECT_EQ(view().alerts[0].messageKey, "ovi.error.init.compatibility.generic");
    EXPECT_EQ(view().alerts[0].alertType, ALERT_NONE);
    EXPECT_FALSE(workflow().isRetryable());
    EXPECT_EQ(workflow().getCurrentUIAction(), UI_ACTION_WAITING_FOR_USER);
  }
}

// Credentials in the context are not enough: the first run has them, but the profile holds none in
// store, and nothing is passed on. Once the profile reports stored ones, the view and both
// analytics channels receive them.
TEST_F(WorkflowStepsChecksTest, ProxyCheckHandsStoredCredentialsOn) {
  context_->setProxyCredentials("user", "pass");
  Run(CHECK_FOR_PROXY);
  EXPECT_TRUE(Logged("UserProfile::isKORInitialized()"));
  EXPECT_FALSE(Logged("ETS::setProxyCredentials(user|pass)"));
  EXPECT_EQ(workflow().getCurrentState(), CHECK_FOR_NETWORK);

  profile().hasStoredProxyCredentials = true;
  Run(CHECK_FOR_PROXY);
  for (const char* entry :
       {"UserProfile::setProxyCredentials()", "View::setProxyCredentials(user|pass)",
        "ETS::setProxyCredentials(user|pass)", "Ingest::setProxyCredentials(user|pass)"}) {
    EXPECT_TRUE(Logged(entry)) << entry;
  }

  // A silent run leaves the proxy step for another state and does not enter the network check.
  context_->isSilent = true;
  Run(CHECK_FOR_PROXY);
  EXPECT_EQ(workflow().getCurrentState(), DOWNLOAD_AND_LOAD_DORN);
}

// The three outcomes run in turn on one fixture: the fake's default state passes, the proxy case
// prompts without an alert, and the offline case raises one. The alert list is not cleared in
// between, so the single alert at the end also relies on the proxy case having added none.
TEST_F(WorkflowStepsChecksTest, NetworkStates) {
  Run(CHECK_FOR_NETWORK);
  EXPECT_TRUE(Logged("View::showStatusScreen(0)"));
  EXPECT_TRUE(Logged("UserProfile::getNetworkState(0)"));
  EXPECT_EQ(workflow().getCurrentState(), CHECK_FOR_PLATFORM_COMPATIBILITY);

  // Proxy authentication required: the proxy prompt, and the step waits for the login.
  journal().clear();
  profile().networkState = UserProfile::kProxyAuthenticationRequired;
  Run(CHECK_FOR_NETWORK);
  EXPECT_TRUE(Logged("View::showProxyAlert()"));
  EXPECT_EQ(workflow().getCurrentState(), CHECK_FOR_NETWORK);
  EXPECT_EQ(workflow().getCurrentUIAction(), UI_ACTION_WAITING_FOR_USER);
  EXPECT_TRUE(view().alerts.empty());

  // Offline: the network error.
  journal().clear();
  profile().networkState = UserProfile::kMachineOffline;
  Run(CHECK_FOR_NETWORK);
  EXPECT_FALSE(Logged("View::showProxyAlert()"));
  EXPECT_EQ(workflow().getCurrentState(), CHECK_FOR_NETWORK);
  ASSERT_EQ(view().alerts.size(), 1u);
  EXPECT_EQ(view().alerts[0].codeText, "206");
  // The leading bar means the event has no name. The prefix match leaves the remaining fields open
  // and checks that the error was sent exactly once.
  EXPECT_EQ(journal().entriesStartingWith("Ingest::sendEvent(|Network Error").size(), 1u);
}

// The product code is lower case in the configuration and upper case when the catalogue is asked.
// "rmpx" skips the catalogue and goes straight to the welcome screen, while "lmnt" is looked up as
// LMNT.
TEST_F(WorkflowStepsChecksTest, PlatformCompatibility) {
  context_->configXml.setValue("sapCode", "rmpx");
  Run(CHECK_FOR_PLATFORM_COMPATIBILITY);
  EXPECT_EQ(workflow().getCurrentState(), SHOW_WELCOME_SCREEN);
  EXPECT_FALSE(Logged("ProductsData::fetchProductsData(RMPX|1)"));

  // No versions of the product: offer the desktop application alone.
  context_->configXml.setValue("sapCode", "lmnt");
  Run(CHECK_FOR_PLATFORM_COMPATIBILITY);
  EXPECT_TRUE(Logged("ProductsData::fetchProductsData(LMNT|1)"));
  EXPECT_TRUE(Logged("ProductInstall::showProductError(405|)"));
  EXPECT_EQ(workflow().getCurrentState(), SHOW_WELCOME_SCREEN);

  // With a version available but in translation mode, the user must confirm first, so the state is
  // held under code K703. Turning the mode off is the only change before the next run, which then
  // reaches the product requirements.
  catalogue().versions = {"2.0"};
  catalogue().translationMode = true;
  Run(CHECK_FOR_PLATFORM_COMPATIBILITY);
  EXPECT_TRUE(Logged("View::showConfirmationAlert(ovi.error.install.translated.version|"
                     "ovi.error.install.translated.version.title)"));
  EXPECT_EQ(workflow().getErrorCodeText(), "K703");
  EXPECT_EQ(workflow().getCurrentState(), CHECK_FOR_PLATFORM_COMPATIBILITY);

  catalogue().translationMode = false;
  Run(CHECK_FOR_PLATFORM_COMPATIBILITY);
  EXPECT_EQ(workflow().getCurrentState(), CHECK_PRODUCT_SYSTEM_REQUIREMENTS);
}

// Fixture for an in-app installer on OS 10.12.6. That version lies inside a range written
// "10.12-", which has no upper end, and below one written "10.13-", so the ranges chosen in a test
// decide which product versions fit.
class ProductRequirementsTest : public WorkflowStepsChecksTest {
 protected:
  void SetUp() override {
    WorkflowStepsChecksTest::SetUp();
    context_->configXml.setValue("isInAppInstaller", "true");
    context_->configXml.setValue("productName", "Lumen");
    // The minimum version appears twice in the template so that a replacement of just the first
    // placeholder would show up in the detail line.
    view().localizedStrings["ovi.error.product.update.details"] =
        "{appName} needs {minOS} or later ({minOS})";
    RunOn("10.12.6");
  }
  // Makes a compatibility script that returns its verdict as JSON text. The two failing entries
  // serve different ends: their types turn up in the analytics parameters and their messages in
  // the lines of the alert.
  static std::string Script(const std::string& checkResult, const std::string& action) {
    return "function checkCompatibility() { return JSON.stringify({checkResult: '" + checkResult +
           "', action: '" + action +
           "', failingList: [{type: 'gpu', message: 'A newer GPU'}, {type: 'ram', message: "
           "'More memory'}]}); }";
  }
  // One outcome is reported on two channels with the same event name but different parameter
  // names, such as latestApplicableVersion on one and ovi.latest_applicable_version on the other.
  // The value is a field of the second channel alone.
  void ExpectEvents(const std::string& event, const std::string& value,
                    const std::string& etsParams, const std::string& ingestParams) {
    EXPECT_TRUE(Logged("ETS::sendServiceEventWithParams(" + event + "|" + etsParams + ")"))
        << event;
    EXPECT_TRUE(Logged(Ingest(event + "|Boot Strap|detect|system|" + value, ingestParams)))
        << event;
  }
};

// The script would block version 2.0, so reaching the welcome screen with no ETS entry at all
// shows that the check was skipped and not merely passed.
TEST_F(ProductRequirementsTest, OnlyInAppInstallersAreChecked) {
  context_->configXml.setValue("isInAppInstaller", "false");
  catalogue().versions = {"2.0"};
  catalogue().scripts = {{"2.0", Script("fail", "block")}};
  Run(CHECK_PRODUCT_SYSTEM_REQUIREMENTS);
  EXPECT_EQ(workflow().getCurrentState(), SHOW_WELCOME_SCREEN);
  EXPECT_TRUE(journal().entriesStartingWith("ETS::").empty());
}

// With 10.12.6 inside "10.12-", the latest version is also the one to install, so both parameters
// read 2.0 and no alert appears.
TEST_F(ProductRequirementsTest, LatestVersionFits) {
  catalogue().versions = {"2.0"};
  catalogue().osRanges = {{"2.0", {"10.12-"}}};
  Run(CHECK_PRODUCT_SYSTEM_REQUIREMENTS);
  ExpectEvents("wur-compatibility-check-pass", "current-version-compatible",
               "{latestApplicableVersion=2.0;versionGettingInstalled=2.0;}",
               "{ovi.latest_applicable_version=2.0;ovi.version_getting_installed=2.0;}");
  EXPECT_EQ(workflow().getCurrentState(), SHOW_WELCOME_SCREEN);
  EXPECT_TRUE(view().alerts.empty());
}

// The catalogue lists the newest version first. On 10.12.6, 3.0 needs 10.13 and is skipped, and
// 2.0 fits and is chosen. The skipped list puts a comma after each version, hence "3.0,".
TEST_F(ProductRequirementsTest, OlderVersionFits) {
  catalogue().versions = {"3.0", "2.0"};
  catalogue().osRanges = {{"3.0", {"10.13-"}}, {"2.0", {"10.12-"}}};
  Run(CHECK_PRODUCT_SYSTEM_REQUIREMENTS);
  ExpectEvents("wur-compatibility-check-old-version", "older-version-compatible",
               "{latestApplicableVersion=3.0;versionGettingInstalled=2.0;"
               "versionsSkippedDueToOSRange=3.0,;}",
               "{ovi.latest_applicable_version=3.0;ovi.version_getting_installed=2.0;"
               "ovi.versions_skipped_due_to_os_range=3.0,;}");
  ASSERT_EQ(view().alerts.size(), 1u);
  const std::string key = "ovi.error.init.compatibility.product.olderVersionAvailable";
  EXPECT_EQ(view().alerts[0].messageKey, key);
  EXPECT_EQ(view().alerts[0].titleKey, key + ".title");
  EXPECT_EQ(view().alerts[0].alertType, ALERT_CONTINUE);
  EXPECT_EQ(view().alerts[0].codeText, "");
  EXPECT_TRUE(view().alerts[0].fixKeys.empty());
  EXPECT_EQ(workflow().getErrorDetail(), "older-version-compatible");
  EXPECT_EQ(workflow().getCurrentState(), CHECK_PRODUCT_SYSTEM_REQUIREMENTS);

  // The user goes on past the alert.
  context_->isAdmin = false;
  // The answer to the alert does not run the check again: the same Step carries on through the
  // welcome step. The admin flag is cleared first because an admin without sign-on details would
  // go on to sign-in and see no welcome screen.
  Step(CHECK_PRODUCT_SYSTEM_REQUIREMENTS, UI_ACTION_RETRY);
  EXPECT_EQ(workflow().getCurrentState(), SHOWING_WELCOME_SCREEN);
}

// The version is ruled out with neither an OS range nor a script to blame, so the event parameters
// are empty and the generic texts are used. The alert carries the bare number 21, while the
// workflow's code text is P21.
TEST_F(ProductRequirementsTest, NothingFitsWithoutReasonShowsTheGenericCode) {
  catalogue().versions = {"3.0"};
  catalogue().notApplicable = {"3.0"};
  Run(CHECK_PRODUCT_SYSTEM_REQUIREMENTS);
  ExpectEvents("wur-compatibility-check-fail", "not-compatible", "{}", "{}");
  ASSERT_EQ(view().alerts.size(), 1u);
  const std::string key = "ovi.error.init.compatibility.product.generic";
  EXPECT_EQ(view().alerts[0].messageKey, key);
  EXPECT_EQ(view().alerts[0].titleKey, key + ".title");
  EXPECT_EQ(view().alerts[0].alertType, ALERT_SYSTEM_REQUIREMENTS);
  EXPECT_EQ(view().alerts[0].codeText, "21");
  EXPECT_EQ(view().alerts[0].fixKeys, std::vector<std::string>{"product.generic"});
  EXPECT_EQ(workflow().getErrorCodeText(), "P21");
  EXPECT_EQ(workflow().getErrorDetail(), "not-compatible-generic");
  EXPECT_EQ(workflow().getCurrentState(), CHECK_PRODUCT_SYSTEM_REQUIREMENTS);
}

// Both versions are skipped for the OS, so the alert names the lowest version that would do. The
// ranges start at 10.14, 10.13 and 10.13, which gives 10.13, even though 3.0 lists its 10.14 range
// first.
TEST_F(ProductRequirementsTest, NothingFitsForTheOSShowsTheMinimum) {
  catalogue().versions = {"3.0", "2.0"};
  catalogue().osRanges = {{"3.0", {"10.14-", "10.13-10.13.9"}}, {"2.0", {"10.13-"}}};
  Run(CHECK_PRODUCT_SYSTEM_REQUIREMENTS);
  ExpectEvents("wur-compatibility-check-fail", "not-compatible",
               "{latestApplicableVersion=3.0;versionsSkippedDueToOSRange=3.0,2.0,;}",
               "{ovi.latest_applicable_version=3.0;ovi.versions_skipped_due_to_os_range=3.0,2.0,;}");
  EXPECT_TRUE(Logged("View::showCompatibilityErrorAlert(ovi.error.product.updateRequired|"
                     "ovi.error.product.updateRequired.title|21|3)"));
  EXPECT_EQ(view().compatibilityDetailLines,
            std::vector<std::string>{"Lumen needs 10.13 or later (10.13)"});
  EXPECT_EQ(workflow().getErrorCodeText(), "P21");
  EXPECT_EQ(workflow().getCurrentUIAction(), UI_ACTION_WAITING_FOR_USER);
}

// A block on the latest version ends the search: 2.0 would fit 10.12.6 but is not offered. A
// warning only skips its version, and as 3.0 is the sole one in that row, nothing is left either.
// Both end in the same alert, filled with the script's messages.
TEST_F(ProductRequirementsTest, NothingFitsForTheScriptShowsItsMessages) {
  struct Case {
    const char* checkResult;
    const char* action;
    std::vector<std::string> versions;
  };
  // A block on the latest; a warning on the only version.
  const Case cases[] = {{"fail", "block", {"3.0", "2.0"}}, {"warn", "", {"3.0"}}};
  for (const Case& c : cases) {
    journal().clear();
    catalogue().versions = c.versions;
    catalogue().scripts = {{"3.0", Script(c.checkResult, c.action)}};
    catalogue().osRanges = {{"2.0", {"10.12-"}}};
    Run(CHECK_PRODUCT_SYSTEM_REQUIREMENTS);
    EXPECT_EQ(journal().entriesStartingWith("ETS::sendServiceEventWithParams(wur-compatibility-"
                                            "check-fail|")
                  .size(),
              1u)
        << c.checkResult;
    // Shows how the verdict is told apart: a block names version_blocking, a warning adds to the
    // versions skipped due to script. The version becomes part of a parameter name with its dot
    // turned into an underscore, 3.0 giving failing_params_3_0.
    EXPECT_TRUE(Logged(Ingest("wur-compatibility-check-fail|Boot Strap|detect|system|not-compatible",
                              std::string("{ovi.failing_params_3_0=gpu ,ram;"
                                          "ovi.latest_applicable_version=3.0;") +
                                  (c.action == std::string("block")
                                       ? "ovi.version_blocking=3.0;}"
                                       : "ovi.versions_skipped_due_to_script=3.0,;}"))))
        << c.checkResult;
    // The code field is empty, unlike the 21 shown for an OS mismatch, and the workflow's code
    // text is CompatibilityError.
    EXPECT_TRUE(Logged("View::showCompatibilityErrorAlert(ovi.error.product.updateRequired|"
                       "ovi.error.product.updateRequired.title||3)"));
    EXPECT_EQ(view().compatibilityDetailLines,
              (std::vector<std::string>{"A newer GPU", "More memory"}));
    EXPECT_EQ(workflow().getErrorCodeText(), "CompatibilityError");
    EXPECT_EQ(workflow().getErrorDetail(), "not-compatible");
    EXPECT_EQ(workflow().getCurrentState(), CHECK_PRODUCT_SYSTEM_REQUIREMENTS);
  }
}

// The bundle id is known but no such application exists under the test's root. The answer "no"
// goes to one channel only, and the normal check follows; with no versions in the catalogue it
// moves on to the welcome screen.
TEST_F(ProductRequirementsTest, ProductWithoutAppStoreBuildIsCheckedAsUsual) {
  catalogue().bundleId = "com.example.lumen";
  Run(CHECK_PRODUCT_SYSTEM_REQUIREMENTS);
  EXPECT_TRUE(
      Logged(Ingest("wur-appstore-installed-product|Boot Strap|detect|app-store-build|no")));
  EXPECT_FALSE(Logged("ETS::sendServiceEvent(wur-appstore-installed-product)"));
  EXPECT_EQ(workflow().getCurrentState(), SHOW_WELCOME_SCREEN);
}

// The installed application is recognised by the identifier in its Info.plist, and the same file
// names the executable that must exist as a file. The blocking script is there as a probe: had the
// product check run after the application was found, it would have left a compatibility event.
TEST_F(ProductRequirementsTest, AppStoreBuildAlreadyInstalledIsOffered) {
  const std::string bundle = host_.root() + "/Applications/Lumen.app";
  file_test::MakeFolder(bundle + "/Contents");
  file_test::WriteFile(bundle + "/Contents/Info.plist",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                       "<dict><key>CFBundleIdentifier</key>"
                       "<string>com.example.lumen</string><key>CFBundleExecutable</key>"
                       "<string>Lumen</string></dict></plist>");
  catalogue().bundleId = "com.example.lumen";
  catalogue().versions = {"2.0"};
  catalogue().scripts = {{"2.0", Script("fail", "block")}};

  // An executable that is a folder does not count.
  file_test::MakeFolder(bundle + "/Contents/MacOS/Lumen");
  Run(CHECK_PRODUCT_SYSTEM_REQUIREMENTS);
  EXPECT_TRUE(
      Logged(Ingest("wur-appstore-installed-product|Boot Strap|detect|app-store-build|no")));

  journal().clear();
  view().alerts.clear();
  // The folder is empty, so a plain remove is enough, and its name becomes free for a file while
  // the MacOS folder above it stays. An empty file suffices, since the step looks for its presence
  // and the test never launches it.
  std::filesystem::remove(bundle + "/Contents/MacOS/Lumen");
  file_test::WriteFile(bundle + "/Contents/MacOS/Lumen", "");
  Run(CHECK_PRODUCT_SYSTEM_REQUIREMENTS);
  EXPECT_TRUE(Logged("ETS::sendServiceEvent(wur-appstore-installed-product)"));
  EXPECT_TRUE(
      Logged(Ingest("wur-appstore-installed-product|Boot Strap|detect|app-store-build|yes")));
  // The path of the executable, not of the bundle, is kept for the launch state that follows.
  EXPECT_EQ(workflow().alreadyInstalledProductPath, bundle + "/Contents/MacOS/Lumen");
  ASSERT_EQ(view().alerts.size(), 1u);
  EXPECT_EQ(view().alerts[0].messageKey, "ovi.error.init.productAlreadyInstalled");
  EXPECT_EQ(view().alerts[0].titleKey, "ovi.error.init.productAlreadyInstalled.title");
  EXPECT_EQ(view().alerts[0].alertType, ALERT_CONTINUE);
  EXPECT_EQ(workflow().getCurrentState(), LAUNCH_ALREADY_INSTALLED_PRODUCT);
  // The product check did not run.
  EXPECT_TRUE(journal().entriesStartingWith("ETS::sendServiceEventWithParams").empty());
}

// Covers who sees the welcome screen. A plain user gets it in each row here, whereas root gets it
// only when web sign-on is possible, which takes a user GUID, a browser and no existing sign-in.
// In the other root rows the gateway is started at once and sign-in follows.
TEST_F(WorkflowStepsChecksTest, WelcomeScreen) {
  struct Case {
    const char* name;
    bool root;
    const char* userGuid;
    bool browser;
    bool signedIn;
    // Expected: the welcome screen's two flags, or the gateway's start when empty.
    const char* welcome;
    std::vector<std::string> events;
  };
  // Starts with a bar, so it can be used alone for an event without a name or appended to a name
  // such as "wur-welcome-skipped".
  const std::string area = "|Elevation+SSO+PII|check|";
  const std::string welcome = Ingest("wur-welcome|Elevation+SSO+PII|render|welcome-page|");
  const Case cases[] = {
      {"user, no sso", false, "", false, false, "1|0",
       {Ingest(area + "signed-on-device|no"), Ingest(area + "signed-on-web|no"),
        "ETS::sendServiceEvent(wur-welcome-skipped)",
        Ingest("wur-welcome-skipped" + area + "sso-experience|no"),
        "ETS::sendServiceEvent(wur-welcome)", welcome}},
      {"root, no sso", true, "", true, false, "",
       {"ETS::sendServiceEvent(wur-welcome-skipped)"}},
      {"root, sso with browser", true, "GUID1", true, false, "0|1",
       {Ingest(area + "signed-on-web|yes"), Ingest("wur-webSSO-welcome" + area + "sso-experience|yes"),
        welcome}},
      {"root, sso without browser", true, "GUID1", false, false, "",
       {"ETS::sendServiceEvent(wur-webSSO-skipped)",
        Ingest("wur-webSSO-skipped" + area + "sso-experience|skipped",
               "{event.error_desc=browser-not-installed;event.error_type=nev;}")}},
      {"user, sso without browser", false, "GUID1", false, false, "1|0",
       {"ETS::sendServiceEvent(wur-webSSO-skipped)", welcome}},
      {"root, signed in", true, "GUID1", true, true, "",
       {"ETS::sendServiceEvent(wur-already-signed-in)",
        Ingest("wur-already-signed-in" + area + "signed-on-device|yes")}},
      {"user, signed in", false, "GUID1", true, true, "1|0",
       {"ETS::sendServiceEvent(wur-already-signed-in)", welcome}},
  };
  for (const Case& c : cases) {
    // The rows share one journal, and both branches below check that entries are missing, which
    // leftovers from an earlier row would spoil.
    journal().clear();
    context_->isAdmin = c.root;
    context_->configXml.setValue("userGuid", c.userGuid);
    neighbours_.webSSO->installed = c.browser;
    profile().signedIn = c.signedIn;
    Run(SHOW_WELCOME_SCREEN);
    EXPECT_TRUE(Logged("UserProfile::setProxyCredentials()")) << c.name;
    EXPECT_EQ(workflow().signedIn, c.signedIn) << c.name;
    for (const std::string& event : c.events) EXPECT_TRUE(Logged(event)) << c.name << ": " << event;
    // The two outcomes exclude each other: either the screen is shown and the gateway stays
    // untouched, or the gateway starts and no welcome event is sent.
    if (*c.welcome != '\0') {
      EXPECT_EQ(journal().entriesStartingWith("View::showWelcomeScreen"),
                std::vector<std::string>{std::string("View::showWelcomeScreen(") + c.welcome + ")"})
          << c.name;
      EXPECT_FALSE(Logged("Gateway::InitMessageGateway()")) << c.name;
      EXPECT_EQ(workflow().getCurrentState(), SHOWING_WELCOME_SCREEN) << c.name;
    } else {
      EXPECT_TRUE(journal().entriesStartingWith("View::showWelcomeScreen").empty()) << c.name;
      EXPECT_FALSE(Logged(welcome)) << c.name;
      EXPECT_TRUE(Logged("Gateway::InitMessageGateway()")) << c.name;
      EXPECT_EQ(workflow().getCurrentState(), START_SIGNIN_WORKFLOW) << c.name;
    }
  }
}

// Sets no admin flag and so relies on the context starting out as admin, since a plain user would
// get the welcome screen without the gateway. The error detail is a fixed prefix joined to the
// gateway's own text: "OtherProcessInactive" and "Denied".
TEST_F(WorkflowStepsChecksTest, RootWelcomeWhoseGatewayCannotStartReportsError1) {
  gateway().initSucceeds = false;
  gateway().lastFailureText = "Denied";
  Run(SHOW_WELCOME_SCREEN);
  EXPECT_EQ(workflow().getCurrentState(), SHOW_WELCOME_SCREEN);
  EXPECT_EQ(workflow().getErrorDetail(), "OtherProcessInactiveDenied");
  ASSERT_EQ(view().alerts.size(), 1u);
  EXPECT_EQ(view().alerts[0].codeText, "1");
  EXPECT_FALSE(workflow().isRetryable());
}

TEST_F(WorkflowStepsChecksTest, SignIn) {
  Run(START_SIGNIN_WORKFLOW);
  EXPECT_TRUE(Logged("View::showStatusScreen(0)"));
  EXPECT_TRUE(Logged("View::showSignInView()"));
  EXPECT_EQ(workflow().getCurrentState(), SHOWING_SIGNIN_SCREEN);

  // A user who is already signed in skips the sign-in view. The login is still reported, with the
  // GUID from the configuration and a view type of "none".
  context_->configXml.setValue("userGuid", "GUID7");
  workflow().signedIn = true;
  journal().clear();
  Run(START_SIGNIN_WORKFLOW);
  EXPECT_FALSE(Logged("View::showSignInView()"));
  EXPECT_TRUE(Logged(Ingest("|Internal|status|user-login|GUID7", "{ui.view_type=none;}")));
  EXPECT_EQ(workflow().getCurrentState(), SHOW_GDPR_SCREEN);

  // The profile cannot be fetched: the network error, back to the sign-in screen.
  journal().clear();
  Run(SIGNIN_COMPLETE);
  EXPECT_EQ(workflow().getCurrentState(), SHOWING_SIGNIN_SCREEN);
  ASSERT_EQ(view().alerts.size(), 1u);
  EXPECT_EQ(view().alerts[0].codeText, "206");
  EXPECT_TRUE(Logged(Ingest("|Network Error|debug|log|error",
                            "{event.error_desc=DeviceToken Empty;event.error_type=success;"
                            "event.pagename=NO_SCREEN;event.workflow=Debug;"
                            "ovi.event_code=OVI-NETWORK_ERROR;ovi.event_type=P206;"
                            "ovi.workflow_state=SIGNIN_COMPLETE;}")));
  EXPECT_FALSE(Logged("ETS::sendServiceEvent(wur-login)"));

  // Expected texts per way of signing in. The first row sets both flags, which shows that web
  // sign-on takes precedence over a social account.
  struct Case {
    bool webSSO;
    bool social;
    const char* viewType;
    const char* value;
  };
  const Case cases[] = {{true, true, "browser", "sso"},
                        {false, true, "device", "social-lumo"},
                        {false, false, "device", "lumo"}};
  // A result of zero lets the profile be fetched, so from here on the completion step gets past
  // the network error seen above.
  profile().deviceTokenResult = {0, ""};
  for (const Case& c : cases) {
    journal().clear();
    view().setShowSSOInfo(c.webSSO);
    view().setSocialSignIn(c.social);
    Run(SIGNIN_COMPLETE);
    EXPECT_TRUE(Logged("ETS::sendServiceEvent(wur-login)"));
    EXPECT_TRUE(Logged(Ingest("|Internal|status|user-login|GUID7",
                              std::string("{ui.view_type=") + c.viewType + ";}")))
        << c.value;
    EXPECT_TRUE(Logged(Ingest(std::string("wur-login|Elevation+SSO+PII|success|signin|") + c.value)))
        << c.value;
    EXPECT_EQ(workflow().getCurrentState(), SHOW_GDPR_SCREEN);
  }
}

// Follows one device through the notice: not needed, shown, accepted, and then remembered. The
// blocks depend on that order, because the last one relies on the acceptance recorded by the step
// before it.
TEST_F(WorkflowStepsChecksTest, PrivacyNotice) {
  const std::string area = "|Elevation+SSO+PII|check|pii-accepted-on-device|";
  // Not a type-1 account: no notice.
  Run(SHOW_GDPR_SCREEN);
  EXPECT_TRUE(Logged("View::updateUserProfile()"));
  EXPECT_TRUE(Logged("View::initMessagingClient()"));
  EXPECT_TRUE(Logged(Ingest(area + "skipped")));
  EXPECT_EQ(workflow().getCurrentState(), SHOW_MAIN_SCREEN);

  profile().type1Account = true;
  neighbours_.clock->seconds = 4242;
  Run(SHOW_GDPR_SCREEN);
  EXPECT_TRUE(Logged(Ingest(area + "no")));
  EXPECT_TRUE(Logged("View::showGDPRScreen()"));
  EXPECT_EQ(workflow().getCurrentState(), SHOWING_GDPR_SCREEN);
  EXPECT_EQ(workflow().getCurrentScreen(), GDPR_SCREEN);
  EXPECT_EQ(context_->screenShownTime, 4242);

  // The user continued: recorded on this device, so the notice is not shown again.
  view().localizedStrings["ovi.welcome.gdpr.continue"] = "Weiter";
  // The click event carries the localized text of the button, so the test gives that string a
  // value it can recognise.
  Run(GDPR_SCREEN_SHOWN);
  EXPECT_TRUE(Logged(Ingest("|Elevation+SSO+PII|click|continue|Weiter")));
  EXPECT_EQ(workflow().getCurrentState(), SHOW_MAIN_SCREEN);
  EXPECT_TRUE(isPIINoticeShown());

  // The notice was shown earlier in this test, so the check that it does not appear again needs an
  // empty journal. This time the consent is reported with the locale and the account's address.
  journal().clear();
  context_->locale = "de_DE";
  profile().emailAddress = "ada@example.com";
  Run(SHOW_GDPR_SCREEN);
  EXPECT_TRUE(Logged(Ingest(area + "yes")));
  EXPECT_TRUE(Logged("ETS::sendPIIConsentEvent({locale=de_DE;zelvoID=ada@example.com;}|1)"));
  EXPECT_FALSE(Logged("View::showGDPRScreen()"));
  EXPECT_EQ(workflow().getCurrentState(), SHOW_MAIN_SCREEN);
}

// A plain user depends on the gateway: while it is connecting the step stays and pauses, once
// connected the data is handed over, and without a connection an error is reported. Root hands
// over whatever the connection state, as its two rows show.
TEST_F(WorkflowStepsChecksTest, MainScreenByGatewayState) {
  struct Case {
    bool root;
    int connection;
    int32_t state;
    bool handedOver;
    bool error;
  };
  const Case cases[] = {
      {false, IMessageGateway::kConnecting, SHOW_MAIN_SCREEN, false, false},
      {false, IMessageGateway::kConnected, DOWNLOAD_ZOV_APPLICATION_XML, true, false},
      {false, IMessageGateway::kNotConnected, SHOW_MAIN_SCREEN, false, true},
      {true, IMessageGateway::kNotConnected, DOWNLOAD_ZOV_APPLICATION_XML, true, false},
      {true, IMessageGateway::kConnecting, DOWNLOAD_ZOV_APPLICATION_XML, true, false},
  };
  gateway().lastFailureText = "Gone";
  for (const Case& c : cases) {
    const std::string name = "root " + std::to_string(c.root) + " connection " +
                             std::to_string(c.connection);
    journal().clear();
    view().alerts.clear();
    // Puts the detail back to empty so that the text checked in the error row must come from that
    // row.
    workflow().setErrorDetail("");
    context_->isAdmin = c.root;
    gateway().connectionState = c.connection;
    // The peer last saw another state.
    workflow().setCurrentState(STATE_NONE);
    // Leaves the peer with a state other than the one about to run, so that a later sync has a
    // change to send and shows up as new packets.
    workflow().syncStateToPeer();
    // The clock's sleep total and the packet count grow over the whole test, so a row is judged by
    // the difference from these starting values.
    const int64_t sleptBefore = neighbours_.clock->sleptMilliseconds;
    const size_t packetsBefore = StatePackets();
    Run(SHOW_MAIN_SCREEN);
    for (const char* entry : {"ETS::sendCarouselLoadEvent(1)", "View::showMainScreen()",
                              "Survey::startSurvey()", "View::showProgressScreen()"}) {
      EXPECT_TRUE(Logged(entry)) << name << ": " << entry;
    }
    EXPECT_EQ(workflow().getCurrentState(), c.state) << name;
    EXPECT_EQ(Logged("FeaturesData::fetchFeaturesData()"), c.handedOver) << name;
    EXPECT_EQ(Logged("Gateway::sendInitData()"), c.handedOver) << name;
    EXPECT_EQ(Logged("Gateway::sendProxyData()"), c.handedOver) << name;
    EXPECT_EQ(StatePackets() > packetsBefore, c.handedOver || c.error) << name;
    // Only the waiting row sleeps, for 500 ms, which keeps a step that is repeated until the
    // gateway connects from spinning. Handover and error take no pause.
    EXPECT_EQ(neighbours_.clock->sleptMilliseconds - sleptBefore,
              c.state == SHOW_MAIN_SCREEN && !c.error ? 500 : 0)
        << name;
    EXPECT_EQ(view().alerts.size(), c.error ? 1u : 0u) << name;
    if (c.error) {
      EXPECT_EQ(workflow().getErrorDetail(), "OtherProcessInactiveGone");
      EXPECT_FALSE(workflow().isRetryable());
    }
  }
  // An in-app installer also asks for the onboarding content.
  journal().clear();
  context_->configXml.setValue("isInAppInstaller", "true");
  // The context is initialized again after the flag is set, and the test stops here if that fails,
  // since the onboarding check would then mean nothing.
  ASSERT_TRUE(context_->initialize(0, nullptr));
  Run(SHOW_MAIN_SCREEN);
  EXPECT_TRUE(Logged("Onboarding::fetchOnboardingContent()"));
}

}  // namespace
