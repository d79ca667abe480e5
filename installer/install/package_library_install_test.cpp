// The install thread driving the package-library stand-in, loaded through the real loader.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

#include "installer/install/package_library_test_fixture.h"

namespace {

namespace fs = std::filesystem;

// Resolves the folder on each call instead of caching it, so the path comes from the folder
// settings in force when a test asks. Tests use it both ways: the bundle must be there after a
// good install and absent after a refused or cancelled one.
std::string DesktopApplication() {
  std::string utility;
  FileUtils::GetFolderPath(FOLDER_ORVANE_UTILITY, utility);
  return utility + "/ZOV/Orvane.app";
}

// Goes the whole way through the real step: the workflow step starts the download thread, which
// fills the package folder, loads the library from it and moves to INSTALL_ZOV, and only then is
// the install run.
TEST_F(PackageLibraryTest, InstallsAndLaysOutTheDesktopApplication) {
  // As the catalogue would give it: the package comes from the (fake) download.
  workflow().zovApplication.bootstrapPackageVersion = "9.0";
  workflow().zovApplication.desktopApplicationEntryXml =
      "<application><id>ZOVC</id><version>5.2.0.7</version></application>";
  // Runs on the download thread, not the test's own, when the package is asked for. The single
  // marker beside the library makes the top of the package the place to load from.
  neighbours_.downloader->fillBootstrapPackage = [&](const std::string& folder) {
    PlaceLibrary(folder + "/ZelvoDORN.dylib", Signer());
    file_test::WriteFile(folder + "/OVWUR.dornx", "");
    fs::create_directories(folder + "/payload");
    PlaceLibrary(folder + "/payload/Zelvo Desktop Service", Signer(), "/bin/true");
  };
  Step(DOWNLOAD_AND_LOAD_DORN, UI_ACTION_NONE);
  // An assertion rather than an expectation, because running the install before the load has
  // finished would have no library to start.
  ASSERT_TRUE(WaitFor([this] { return workflow().getCurrentState() == INSTALL_ZOV; }));
  RunInstall();

  EXPECT_EQ(POST_ZOV_INSTALL_ADMIN, workflow().getCurrentState());
  EXPECT_EQ(0, workflow().getErrorCode());
  EXPECT_EQ(100.0f, workflow().getInstallProgress());
  EXPECT_TRUE(fs::exists(DesktopApplication() + "/Contents/MacOS/Orvane"));
  std::string version;
  std::string bundle = DesktopApplication();
  ASSERT_TRUE(FileUtils::GetBundleShortVersion(bundle, version));
  EXPECT_EQ("5.2.0.7", version);
  EXPECT_TRUE(fs::exists(KnownFolder(FOLDER_ZELVO_DESKTOP_COMMON,
                                     "ZDS/Zelvo Desktop Service.app/Contents/MacOS/"
                                     "Zelvo Desktop Service")));
  // Both durations are empty because getPhaseDuration gives text only when the start lies in the
  // past. The expected string therefore holds only while the workflow clock has not moved on since
  // the two starts.
  EXPECT_TRUE(
      journal().contains("Ingest::sendEvent(ZOVC_BOOTSTRAP_INSTALL_END|OVI Install|install|end|0|"
                         "{ovi.installTime=;ovi.totalTime=;})"));
  EXPECT_EQ(1u, journal().count("ETS::sendDownloadStartEvent()"));
  EXPECT_EQ(1u, journal().count("ETS::sendInstallEndEvent()"));

  // The library it installed reports the version, and a second run has nothing to do.
  std::string installed;
  ASSERT_TRUE(ApplicationContext::getInstalledApplicationVersion(installed));
  EXPECT_EQ("5.2.0.7", installed);
  // Runs the same loaded library again. The flag is false afterwards although the first run laid
  // the bundle out, so it must not be read as "the application is on disk".
  RunInstall();
  EXPECT_EQ(POST_ZOV_INSTALL_ADMIN, workflow().getCurrentState());
  EXPECT_FALSE(workflow().isDesktopAppInstalled());
}

TEST_F(PackageLibraryTest, TheBuiltBootstrapPackageLoadsWithItsOwnTrustAnchors) {
  const std::string built = ZOV_DORN_BOOTSTRAP_PACKAGE;
  platform::PlatformSettings settings = platform::GetPlatformSettings();
  settings.trustAnchorFolder = built + "/pki/anchors";
  // Only the anchor folder differs from the current settings. It has to be in place before the
  // load, since the library check and the payload check must both accept signatures made when the
  // package was built, not those of the fixture's own keys.
  platform::SetPlatformSettingsForTesting(settings);
  WriteScenario("");
  workflow().zovApplication.bootstrapPackageVersion = "9.0";
  neighbours_.downloader->fillBootstrapPackage = [&](const std::string& folder) {
    // Copying a folder this way puts its contents straight into the target, without an OVWUR
    // folder in between, so the package's top level is where the loader looks for it.
    fs::copy(built + "/OVWUR", folder, fs::copy_options::recursive);
  };
  // Calls the thread's body directly on the test thread, so the state the step handler would have
  // set comes first and no waiting is needed before the checks.
  workflow().setCurrentState(DOWNLOADING_DORN);
  handoff_->handleDownloadDORNState();
  EXPECT_EQ(INSTALL_ZOV, workflow().getCurrentState());
  RunInstall();
  EXPECT_EQ(POST_ZOV_INSTALL_ADMIN, workflow().getCurrentState());
  // The programs the package carries keep their signatures where they are laid out.
  const std::pair<std::string, std::string> programs[] = {
      {"Zelvo Installer",
       KnownFolder(FOLDER_ZELVO_DESKTOP_COMMON, "ElevationManager/Zelvo Installer")},
      {"Orvane", DesktopApplication() + "/Contents/MacOS/Orvane"}};
  // Compares whole files, so a layout step that stripped or rewrote a signature would show up. A
  // program this build does not carry is skipped rather than failed.
  for (const auto& [name, laidOut] : programs) {
    const std::string carried = built + "/OVWUR/payload/" + name;
    if (!fs::exists(carried)) continue;
    EXPECT_EQ(file_test::ReadFile(carried), file_test::ReadFile(laidOut)) << name;
  }
}

// The library itself is genuine in each case and loads, so INSTALL_ZOV is reached; the refusal has
// to come later, from the install run that checks the payload.
TEST_F(PackageLibraryTest, APayloadFileThatIsNotGenuineIsNeverLaidOut) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> spoil;
  };
  const Case cases[] = {
      {"one byte changed",
       [](const std::string& path) {
         // Opening for both reading and writing keeps the contents; opening for writing alone
         // would empty the file. One byte at offset 100 is overwritten and the size stays the
         // same.
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(100);
         file.put('\x5a');
       }},
      {"signed by another maker",
       [&](const std::string& path) { PlaceLibrary(path, &pki_.pki().otherMakerLeaf, "/bin/true"); }},
      {"unsigned", [&](const std::string& path) { PlaceLibrary(path, nullptr, "/bin/true"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what an earlier case may have laid out, so that the missing bundle checked at the end
    // speaks for this case alone.
    fs::remove_all(host_.root() + "/Applications");
    NewHandoff();
    workflow().zovApplication.bootstrapPackageVersion = "9.0";
    neighbours_.downloader->fillBootstrapPackage = [&](const std::string& folder) {
      PlaceLibrary(folder + "/ZelvoDORN.dylib", Signer());
      file_test::WriteFile(folder + "/OVWUR.dornx", "");
      PlaceLibrary(folder + "/payload/Orvane", Signer(), "/bin/true");
      // Comes after the properly signed copy is in place: the byte change needs a signed file to
      // damage, while the other two cases replace it.
      c.spoil(folder + "/payload/Orvane");
    };
    workflow().setCurrentState(DOWNLOADING_DORN);
    handoff_->handleDownloadDORNState();
    ASSERT_EQ(INSTALL_ZOV, workflow().getCurrentState());
    RunInstall();
    EXPECT_EQ(FATAL_ERROR_STATE, workflow().getCurrentState());
    // The text is "P" followed by the failing status, as a library result of 23 gives "P23" in the
    // test of a failed install.
    EXPECT_EQ("P4", workflow().getErrorCodeText());
    EXPECT_FALSE(fs::exists(DesktopApplication()));
    EXPECT_NE(std::string::npos, StandInJournal().find("payload refused")) << StandInJournal();
  }
}

// Identity belongs to the whole process, so the change is made in a forked child and the test
// process keeps its own.
TEST_F(PackageLibraryTest, AnInstallThreadWithABorrowedIdentityRunsAsTheRealUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take on other identities";
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  // The child reports only through its exit code: 2 if the identities could not be set, 0 if the
  // effective user ended up as the real one, 1 if not. It leaves with _exit so that the fixture's
  // clean-up does not run a second time on files the parent still uses.
  if (child == 0) {
    // Real user one, effective user another, as a set-uid launch would leave it.
    if (setresuid(file_test::kOtherUid, file_test::kOtherUid + 1, 0) != 0) _exit(2);
    handoff_->InstallThreadProc();
    _exit(geteuid() == file_test::kOtherUid ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

// The source folder is given on the command line and parsed before the library is loaded and run.
// The script's text is peculiar to this test, so equal contents at the end show that the file came
// from the medium. It is signed before the comparison, which therefore covers the signature too.
TEST_F(PackageLibraryTest, PassesTheSourcePathOfAnEsdLayout) {
  const std::string source = host_.folder() / "medium/packages";
  fs::create_directories(source);
  file_test::WriteFile(source + "/Orvane", "#!/bin/sh\necho from the medium\n");
  ASSERT_TRUE(testing_support::SignWithIdentity(ZOV_CODESIGN_TOOL, source + "/Orvane", *Signer()));
  const std::string option = "--sourcePath=" + source;
  const char* withSource[] = {"Install", option.c_str()};
  ASSERT_TRUE(context_->commandLineParser.parseCommandLine(2, withSource));
  LoadFromEsdLayout();
  RunInstall();
  EXPECT_EQ(POST_ZOV_INSTALL_ADMIN, workflow().getCurrentState());
  EXPECT_EQ(file_test::ReadFile(source + "/Orvane"),
            file_test::ReadFile(DesktopApplication() + "/Contents/MacOS/Orvane"));
  // No download phase on a medium.
  EXPECT_EQ(0u, journal().count("ETS::sendDownloadStartEvent()"));
}

TEST_F(PackageLibraryTest, AFailedInstallIsFatalAndReportsTheLibraryStatus) {
  WriteScenario("result = 23\n");
  LoadFromEsdLayout();
  RunInstall();
  EXPECT_EQ(FATAL_ERROR_STATE, workflow().getCurrentState());
  EXPECT_EQ("P23", workflow().getErrorCodeText());
  const auto status = journal().entriesStartingWith("ETS::setInstallStatusText(");
  ASSERT_EQ(1u, status.size());
  EXPECT_NE(std::string::npos, status.front().find("<value>23</value>"));
  EXPECT_TRUE(journal().contains("ETS::sendInstallFatalErrorEvent(23)"));
}

// The library is signed and loads, so loadPackageLibrary succeeds; the absent start function is
// noticed only when the install thread wants to call it. The files are placed by hand because a
// different library is needed.
TEST_F(PackageLibraryTest, ALibraryWithoutTheStartFunctionIsFatal) {
  context_->installMode = ApplicationContext::kInstallModeESD;
  PlaceLibrary(EsdLibraryPath(), Signer(), ZOV_DORN_TEST_LIBRARY);
  ASSERT_TRUE(handoff_->loadPackageLibrary());
  RunInstall();
  EXPECT_EQ(FATAL_ERROR_STATE, workflow().getCurrentState());
  EXPECT_EQ("InvalidDORN", workflow().getErrorDetail());
  EXPECT_EQ("P1", workflow().getErrorCodeText());
}

TEST_F(PackageLibraryTest, AProxyErrorIsRetriedWithTheCredentialsTheUserEntered) {
  WriteScenario("failPhase = download\nfailCode = 212\nfailRetryable = 1\n");
  workflow().zovApplication.bootstrapPackageVersion = "9.0";
  LoadFromEsdLayout();
  // Changed only after the load, which needed the ESD layout. The failure is set in the download
  // phase, and an install from a medium has none.
  context_->installMode = ApplicationContext::kInstallModeNormal;
  Step(INSTALL_ZOV, UI_ACTION_NONE);
  ASSERT_TRUE(WaitFor([this] { return journal().contains("View::showProxyAlert()"); }));
  // The user enters credentials and retries, as the proxy prompt does.
  context_->setProxyCredentials("entered", "password1");
  // Must precede the wait below, which ends as soon as the state is anything but INSTALLING_ZOV;
  // it also lets the retry be handled as an action of that state.
  workflow().setCurrentState(INSTALLING_ZOV);
  Step(INSTALLING_ZOV, UI_ACTION_RETRY);
  ASSERT_TRUE(WaitFor([this] { return workflow().getCurrentState() != INSTALLING_ZOV; }));
  handoff_->joinThreads();
  EXPECT_EQ(POST_ZOV_INSTALL_ADMIN, workflow().getCurrentState());
  EXPECT_NE(std::string::npos, StandInJournal().find("proxy entered 9\n"));
  EXPECT_TRUE(fs::exists(DesktopApplication() + "/Contents/MacOS/Orvane"));
}

TEST_F(PackageLibraryTest, TheInstallThreadFindsTheWaitingStateSetBeforeItStarted) {
  LoadFromEsdLayout();
  // The library's first call back, from the install thread, is the install's start.
  std::atomic<int32_t> stateSeen{-1};
  neighbours_.ets->onInstallStart = [&] {
    if (stateSeen == -1) stateSeen = workflow().getCurrentState();
  };
  RunInstall();
  EXPECT_EQ(POST_ZOV_INSTALL_ADMIN, workflow().getCurrentState());
  // Anything else would let the workflow thread run the step a second time meanwhile.
  EXPECT_EQ(INSTALLING_ZOV, stateSeen.load());
}

TEST_F(PackageLibraryTest, QuittingDuringTheInstallEndsTheRunCancelled) {
  // Fifty steps of 20 ms keep the library busy for about a second, long enough for the quit
  // request to arrive while the install is still running.
  WriteScenario("steps = 50\ndelayMs = 20\n");
  LoadFromEsdLayout();
  Step(INSTALL_ZOV, UI_ACTION_NONE);
  ASSERT_TRUE(WaitFor([this] { return journal().contains("ETS::sendInstallStartEvent()"); }));
  // The user asks to quit and confirms, as the page's buttons do.
  Step(INSTALLING_ZOV, UI_ACTION_CANCEL);
  EXPECT_EQ(QUIT_STATUS_CONFIRMATION_SHOWN, workflow().getQuitStatus());
  // Cancelling only puts up the question; the library is told to stop once the user has confirmed,
  // so both actions are needed and in this order.
  Step(INSTALLING_ZOV, UI_ACTION_QUIT_CONFIRMED);
  ASSERT_TRUE(WaitFor([this] { return workflow().getCurrentState() != INSTALLING_ZOV; }));
  handoff_->joinThreads();
  EXPECT_EQ(TERMINATE_WUR, workflow().getCurrentState());
  EXPECT_EQ(DORN_STATUS_DOWNLOAD_CANCELED, workflow().getErrorCode());
  EXPECT_FALSE(fs::exists(DesktopApplication()));
  EXPECT_EQ(1u, journal()
                    .entriesStartingWith("Ingest::sendErrorEvent(|OVI Install|cancel|215|install|"
                                         "215|0|")
                    .size());
}

TEST_F(PackageLibraryTest, ASilentRunStopsTheLibraryAtAnErrorInsteadOfWaiting) {
  context_->isSilent = true;
  WriteScenario("failPhase = install\nfailCode = 207\nfailRetryable = 1\n");
  LoadFromEsdLayout();
  // Capturing starts after the load, so only what the install prints is compared. The exact match
  // is what proves that the message appears once.
  testing::internal::CaptureStdout();
  RunInstall();
  // Reported by the library's callback and again by its result: said once.
  EXPECT_EQ("Installation failed with error code: 207\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(TERMINATE_WUR, workflow().getCurrentState());
  EXPECT_EQ(207, workflow().getErrorCode());
}

TEST_F(PackageLibraryTest, ASilentRunCancelledByTheLibrarySaysSo) {
  context_->isSilent = true;
  // No failing phase is set here, so the callback reports no error and the message must come from
  // the result alone. 215 is the value of DORN_STATUS_DOWNLOAD_CANCELED.
  WriteScenario("result = 215\n");
  LoadFromEsdLayout();
  testing::internal::CaptureStdout();
  RunInstall();
  EXPECT_EQ("Installation failed with error code: 215\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(TERMINATE_WUR, workflow().getCurrentState());
  EXPECT_EQ(DORN_STATUS_DOWNLOAD_CANCELED, workflow().getErrorCode());
}

}  // namespace
