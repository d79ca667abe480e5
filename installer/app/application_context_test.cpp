/*
 * Checks the context's start-up, its teardown, its temporary folder and its report of an unusable
 * settings file. Most cases build a bundle on a temporary host, make a context from fake
 * neighbours, pre-initialise it with chosen arguments, and then compare its public members and the
 * journal in which the fakes record calls and destructions. The journal lives in the fixture and
 * so outlives the context, which lets a test destroy the context and read the teardown order
 * afterwards. The settings-file case runs its context in a forked process, because it may have to
 * give up root.
 */
#include "installer/app/application_context.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "installer/app/admin_check.h"
#include "installer/workflow/workflow_manager.h"
#include "platform/settings/platform_settings.h"
#include "tests/support/fake_context.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/test_host.h"
#include "tests/support/wait_for.h"

namespace {

using file_test::MakeFolder;
using file_test::WriteFile;

std::string Config(const std::string& sapCode, const std::string& extra = "") {
  return "<config><sapCode>" + sapCode + "</sapCode><environment>prod</environment>" + extra +
         "</config>";
}

class ApplicationContextTest : public ::testing::Test {
 protected:
  // Drops a forced root answer, which would otherwise carry over into the next test.
  void TearDown() override { SetRunningAsAdminForTesting(std::nullopt); }

  // A bundle in <temp>/media/Install.app whose config.xml is `config` (none when empty).
  std::string MakeBundle(const std::string& config) {
    const std::string bundle = host_.folder() / "media/Install.app";
    MakeFolder(bundle + "/Contents/Resources");
    if (!config.empty()) WriteFile(bundle + "/Contents/Resources/config.xml", config);
    return bundle;
  }

  // The ESD layout beside the bundle.
  void MakeEsdLayout() {
    // These are the folder and the file that pre-initialisation requires. No products folder is
    // made, so esdProductsFolder stays empty in these runs.
    MakeFolder(host_.folder() / "media/packages");
    MakeFolder(host_.folder() / "media/resources");
    WriteFile(host_.folder() / "media/resources/ZelvoDORN.dylib", "library");
  }

  // Builds the context directly, not through getInstance, so that a test can make several in turn
  // and choose when each is destroyed.
  std::unique_ptr<ApplicationContext> MakeContext(const std::string& bundle) {
    return std::make_unique<ApplicationContext>(neighbours_.components(bundle));
  }

  // The argument list is taken by value because the program name is put in front of it; the
  // table's own list stays as it was.
  static bool PreInitialize(ApplicationContext& context, std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "Install");
    return context.preInitialize(static_cast<int>(arguments.size()), arguments.data());
  }

  // Declared before neighbours_, so the host is set up first and goes last.
  file_test::ScopedTestHost host_;
  fakes::FakeNeighbours neighbours_;
};

TEST_F(ApplicationContextTest, PreInitialisationFailsOnlyWithoutAUsableConfiguration) {
  struct Case {
    const char* name;
    std::string config;
    bool ok;
  };
  const Case cases[] = {
      {"missing", "", false},
      {"not XML", "<config><sapCode>", false},
      {"valid", Config("ABCD"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(host_.folder() / "media");
    auto context = MakeContext(MakeBundle(c.config));
    EXPECT_EQ(c.ok, PreInitialize(*context, {}));
    // The ingest wrapper is started at the very end of pre-initialisation, so its entry shows that
    // the whole start was run; the 0 means no ESD layout.
    EXPECT_EQ(c.ok, neighbours_.journal.contains("Ingest::initialize(0)"));
    neighbours_.journal.clear();
  }
}

TEST_F(ApplicationContextTest, TestProductMakesANonRootProcessCountAsRoot) {
  SetRunningAsAdminForTesting(false);
  auto context = MakeContext(MakeBundle(Config("TEST")));
  EXPECT_FALSE(context->isAdmin);
  ASSERT_TRUE(PreInitialize(*context, {}));
  EXPECT_TRUE(context->isTestWorkflow);
  EXPECT_TRUE(context->isAdmin);
}

TEST_F(ApplicationContextTest, RolesIdsAndLayersComeFromTheCommandLine) {
  auto context = MakeContext(MakeBundle(Config("ABCD")));
  ASSERT_TRUE(PreInitialize(*context, {"--locale=fr_FR", "--environment=stage", "--workflowId=W1",
                                       "--parentPID=12", "--volumeName=/Volumes/Setup"}));
  EXPECT_EQ("fr_FR", context->locale);
  EXPECT_EQ("W1", context->workflowId);
  EXPECT_TRUE(context->isCleanupChild);
  EXPECT_FALSE(context->isChildProcess);
  // 32 hexadecimal digits and 4 hyphens make 36 characters, so the size leaves no room for braces.
  EXPECT_EQ(36u, context->getInstallHelperPipeName().size());
  EXPECT_EQ(36u, context->getSessionId().size());
  EXPECT_EQ("false", context->getIsEDTWorkflow());
  // The command line wins over the bundle and reaches the sign-in library.
  EXPECT_TRUE(neighbours_.journal.contains("UserProfile::initialize(STAGE)"));
}

TEST_F(ApplicationContextTest, ElevatedChildDoesNotStartTheUserProfile) {
  auto context = MakeContext(MakeBundle(Config("ABCD")));
  ASSERT_TRUE(PreInitialize(*context, {"--pipename=P1"}));
  EXPECT_TRUE(context->isChildProcess);
  EXPECT_TRUE(neighbours_.journal.entriesStartingWith("UserProfile::initialize").empty());
}

TEST_F(ApplicationContextTest, EsdLayoutSetsInstallModeAndSilentRole) {
  struct Case {
    const char* name;
    bool layout;
    bool admin;
    std::vector<const char*> arguments;
    bool ok;
    int32_t installMode;
    bool silent;
    bool esdEvent;
    const char* says;  // what a run that cannot start prints
  };
  // Install mode 1 is ESD, 5 is OEM ESD and 0 is the value left when the run is refused before the
  // layout is accepted. In the last case 1 and silent are already set when the root check refuses
  // the run, yet the ingest wrapper is not started.
  const Case cases[] = {
      {"no layout, silent refused", false, true, {"--mode=silent"}, false, 0, false, false,
       "/packages is missing; a silent run installs from an ESD layout."},
      {"layout", true, true, {}, true, 1, false, true, ""},
      {"delayed launch", true, true, {"--delayLaunch=true"}, true, 5, false, true, ""},
      {"silent", true, true, {"--mode=silent"}, true, 1, true, true, ""},
      {"other case", true, true, {"--mode=Silent"}, false, 0, false, false,
       "Unknown mode \"Silent\": the modes are silent and MQT."},
      {"silent without root", true, false, {"--mode=silent"}, false, 1, true, false,
       "Please run in admin mode. Quitting."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(host_.folder() / "media");
    const std::string bundle = MakeBundle(Config("RMPX"));
    if (c.layout) MakeEsdLayout();
    SetRunningAsAdminForTesting(c.admin);
    auto context = MakeContext(bundle);
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.ok, PreInitialize(*context, c.arguments));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.installMode, context->installMode);
    EXPECT_EQ(c.silent, context->isSilent);
    EXPECT_EQ(c.esdEvent, neighbours_.journal.contains("Ingest::initialize(1)"));
    if (c.ok) {
      EXPECT_EQ(c.silent ? "Starting installer...\n" : "", output);
    } else {
      // Looks for a part of the output only, because the full text may hold the temporary path of
      // the packages folder or the starting line before the refusal.
      EXPECT_NE(std::string::npos, output.find(c.says)) << output;
    }
    neighbours_.journal.clear();
  }
}

TEST_F(ApplicationContextTest, RootKeepsTheCapsFileWithoutFollowingLinks) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "the caps file is kept by root only";
  const std::string capsFolder = host_.root() + "/Library/Application Support/Zelvo/caps";
  MakeFolder(capsFolder);
  const std::string target = host_.folder() / "elsewhere";
  WriteFile(target, "keep");
  // caps.db becomes a link to a file elsewhere, so following it would change the times of that
  // file.
  ASSERT_EQ(0, symlink(target.c_str(), (capsFolder + "/caps.db").c_str()));
  struct stat before {};
  stat(target.c_str(), &before);
  {
    auto context = MakeContext(MakeBundle(Config("ABCD")));
    ASSERT_TRUE(PreInitialize(*context, {}));
  }
  struct stat after {};
  stat(target.c_str(), &after);
  // Compared down to the nanosecond, because a touch within the same second would leave the
  // seconds equal.
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_TRUE(file_test::IsLink(capsFolder + "/caps.db"));

  // With the link gone the second run takes the creating path and must leave an empty regular
  // file.
  std::filesystem::remove(capsFolder + "/caps.db");
  auto context = MakeContext(MakeBundle(Config("ABCD")));
  ASSERT_TRUE(PreInitialize(*context, {}));
  const struct stat made = file_test::LinkStatus(capsFolder + "/caps.db");
  EXPECT_TRUE(S_ISREG(made.st_mode));
  EXPECT_EQ(0, made.st_size);
}

TEST_F(ApplicationContextTest, NonRootProcessLeavesTheCapsFileAlone) {
  SetRunningAsAdminForTesting(false);
  auto context = MakeContext(MakeBundle(Config("ABCD")));
  ASSERT_TRUE(PreInitialize(*context, {}));
  EXPECT_FALSE(std::filesystem::exists(host_.root() + "/Library/Application Support/Zelvo/caps"));
}

TEST_F(ApplicationContextTest, InitializeChoosesTheViewOfTheRoleAndStartsTheChildsGateway) {
  struct Case {
    const char* name;
    std::vector<const char*> arguments;
    bool gatewayStarts;
    bool ok;
    const char* view;
  };
  const Case cases[] = {
      {"UI", {}, true, true, "UI"},
      {"child", {"--pipename=P1"}, true, true, "Silent"},
      {"child without gateway", {"--pipename=P1"}, false, false, "Silent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto context =
        MakeContext(MakeBundle(Config("ABCD", "<isInAppInstaller>true</isInAppInstaller>")));
    ASSERT_TRUE(PreInitialize(*context, c.arguments));
    // The flag has to be set before initialize, which starts the gateway in the child.
    neighbours_.gateway->initSucceeds = c.gatewayStarts;
    EXPECT_EQ(c.ok, context->initialize(0, nullptr));
    // The fake view writes its kind when it is destroyed, so the context must go before the
    // journal can tell which view was chosen.
    context.reset();
    // The view and the onboarding client are expected even when the gateway fails, so they are
    // made whether or not it starts.
    EXPECT_TRUE(neighbours_.journal.contains(std::string("~ViewMediator(") + c.view + ")"));
    EXPECT_TRUE(neighbours_.journal.contains("~OnboardingCarouselManager"));
    EXPECT_EQ(c.arguments.empty() ? 0u : 1u,
              neighbours_.journal.count("Gateway::InitMessageGateway()"));
    // Both sides are true for the UI role and false for the child: only the UI role loads
    // translations.
    EXPECT_EQ(c.arguments.empty(),
              !neighbours_.journal.entriesStartingWith("View::loadTranslations").empty());
    neighbours_.journal.clear();
  }
}

TEST_F(ApplicationContextTest, TeardownShutsAnalyticsDownFirstAndKeepsTheWrappersToTheEnd) {
  auto context =
      MakeContext(MakeBundle(Config("ABCD", "<isInAppInstaller>true</isInAppInstaller>")));
  ASSERT_TRUE(PreInitialize(*context, {}));
  ASSERT_TRUE(context->initialize(0, nullptr));
  // The call makes sure the messaging configuration exists, as its destruction is in the list
  // below.
  ASSERT_NE(nullptr, context->getMessagingClientConfig());
  neighbours_.journal.clear();
  context.reset();
  // Analytics end before any service goes.
  const std::vector<std::string> entries = neighbours_.journal.entries();
  const auto ets = std::find(entries.begin(), entries.end(), "ETS::shutdown()");
  ASSERT_NE(entries.end(), ets);
  ASSERT_NE(entries.end(), ets + 1);
  EXPECT_EQ("Ingest::shutdown()", *(ets + 1));
  EXPECT_TRUE(std::none_of(entries.begin(), ets, [](const std::string& entry) {
    return entry.rfind("~", 0) == 0;
  }));
  // The wrappers themselves stay until the end, for what the others report while they go.
  // The survey and the onboarding client call the view from their completions.
  const std::vector<std::string> expected = {"~ProductsData",
                                             "~MessagingClientConfig",
                                             "~SurveyManager",
                                             "~OnboardingCarouselManager",
                                             "~ViewMediator(UI)",
                                             "~ProductInstallManager",
                                             "~FeaturesData",
                                             "~AssetDownloader",
                                             "~WebSSOBrowser",
                                             "~WorkflowIdStore",
                                             "~MessageGateway",
                                             "~UserProfile",
                                             "~ETSWrapper",
                                             "~IngestWrapper"};
  // Compares the complete list in order, so a fake that is added, lost or moved in the teardown
  // fails the test.
  EXPECT_EQ(expected, neighbours_.journal.entriesStartingWith("~"));
}

TEST_F(ApplicationContextTest, WorkflowThreadEndsBeforeTheObjectsItUses) {
  auto context = MakeContext(MakeBundle(Config("TEST")));
  ASSERT_TRUE(PreInitialize(*context, {}));
  ASSERT_TRUE(context->initialize(0, nullptr));
  fakes::CallJournal& journal = neighbours_.journal;
  // A handler still busy when the run ends, as a UI role's workflow may be when the window
  // closes: it must never see the view go while it runs.
  context->workflowManager().setStateHandler(SHOW_WELCOME_SCREEN, [&journal] {
    journal.add("handler running");
    // Keeps the handler busy for at least 300 ms and looks for the view's destruction in each
    // step.
    for (int i = 0; i < 300; ++i) {
      if (journal.contains("~ViewMediator(UI)")) journal.add("view gone under the handler");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ASSERT_TRUE(context->startWorkflow());
  // Teardown must begin while the handler runs; destroyed earlier, the context might never have
  // called it and the test would show nothing.
  ASSERT_TRUE(testing_support::WaitFor([&] { return journal.contains("handler running"); }));
  context.reset();
  // Shows that the view was destroyed and recorded, without which the absence checked next would
  // mean nothing.
  EXPECT_TRUE(journal.contains("~ViewMediator(UI)"));
  EXPECT_FALSE(journal.contains("view gone under the handler"));
}

TEST_F(ApplicationContextTest, TempLocationIsPrivateMadeOnceAndRemovedByItsMaker) {
  std::string location;
  {
    auto context = MakeContext(MakeBundle(Config("ABCD")));
    location = context->getTempLocation();
    ASSERT_FALSE(location.empty());
    EXPECT_EQ(location, context->getTempLocation());
    EXPECT_EQ(0u, location.rfind("/tmp/", 0));
    const struct stat status = file_test::LinkStatus(location);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // The mask 07777 takes in the setuid, setgid and sticky bits as well, so the mode must be 0700
    // exactly.
    EXPECT_EQ(0700u, status.st_mode & 07777);
    // A file inside makes the removal deal with a folder that is not empty.
    WriteFile(location + "/file", "x");
  }
  EXPECT_FALSE(std::filesystem::exists(location));
}

// A user's run (CI runs as root, so a child takes another uid first) whose settings file is
// there but cannot be read: the log names the file and why, as a root run's output does.
TEST(ApplicationContextSettingsTest, AUsersRunLogsASettingsFileItCouldNotUse) {
  file_test::ScopedTestHost host(file_test::ScopedTestHost::HomeOwner::kOtherUserWhenRoot);
  const std::string settings = host.folder() / "platform-settings.conf";
  WriteFile(settings, "systemRoot = " + host.root() + "\n");
  // Mode 0 denies reading to ordinary users but not to root, who is not held back by file modes;
  // hence the change of user in the child.
  chmod(settings.c_str(), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first: once the user id is given up the process may no longer change its
    // group. Exit codes 10 and 11 tell the parent which step failed: the change of user, or a
    // settings file that gave no note.
    if (geteuid() == 0 &&
        (setgid(file_test::kOtherGid) != 0 || setuid(file_test::kOtherUid) != 0)) {
      _exit(10);
    }
    const std::string note = platform::LoadPlatformSettingsFile(settings, false).note;
    if (note.empty()) _exit(11);
    platform::SetPlatformSettingsForTesting(platform::GetPlatformSettings(), note);
    fakes::FakeNeighbours neighbours;
    { ApplicationContext context(neighbours.components(host.folder() / "Install.app")); }
    // _exit runs no destructors, so the context above is closed in its own scope, and the child's
    // copy of host is not destroyed while the parent still reads its folders.
    _exit(0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status));
  const std::string log = file_test::ReadFile(host.home() + "/Library/Logs/Orvane/ZOV/NEV.log");
  const size_t said = log.find("The platform settings file was not used, the defaults are in "
                               "force: " + settings + ": cannot be opened: Permission denied");
  ASSERT_NE(std::string::npos, said) << log;
  const size_t lineStart = log.rfind('\n', said) + 1;  // npos + 1: the first line
  EXPECT_NE(std::string::npos, log.substr(lineStart, said - lineStart).find("[ERROR]")) << log;
}

}  // namespace
