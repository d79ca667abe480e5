#ifndef INSTALLER_INSTALL_PACKAGE_LIBRARY_TEST_FIXTURE_H_
#define INSTALLER_INSTALL_PACKAGE_LIBRARY_TEST_FIXTURE_H_

// A workflow on fakes with a test PKI in the platform settings, a hand-off of its own and the
// package-library stand-in's scenario file, for the hand-off tests.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "foundation/files/file_utils.h"
#include "installer/install/package_library_handoff.h"
#include "installer/workflow/workflow_test_fixture.h"
#include "platform/settings/platform_settings.h"
#include "tests/support/test_pki.h"
#include "tests/support/wait_for.h"

class PackageLibraryTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    ASSERT_TRUE(pki_.ok()) << pki_.error();
    platform::PlatformSettings settings = platform::GetPlatformSettings();
    settings.toolPaths["codesign"] = ZOV_CODESIGN_TOOL;
    settings.trustAnchorFolder = pki_.pki().trustAnchorFolder;
    settings.acceptedSignerOrganisations = {"zelvo orvane inc"};
    platform::SetPlatformSettingsForTesting(settings);
    scenarioPath_ = host_.folder() / "scenario.conf";
    journalPath_ = host_.folder() / "dorn-journal.txt";
    setenv("ZOV_DORN_SCENARIO", scenarioPath_.c_str(), 1);
    WriteScenario("");
    context_->setProxyCredentials("proxyuser", "secret");
    NewHandoff();
  }
  void TearDown() override {
    handoff_.reset();
    unsetenv("ZOV_DORN_SCENARIO");
  }

  void NewHandoff() {
    handoff_.reset();
    handoff_ = std::make_unique<PackageLibraryHandoff>(*context_, workflow(), neighbours_.clock);
  }

  // The stand-in's script: the test's system root and journal, the signing rules in force
  // (the stand-in cannot see the settings a test sets in this process), then `lines`.
  void WriteScenario(const std::string& lines) {
    const platform::PlatformSettings& settings = platform::GetPlatformSettings();
    file_test::WriteFile(scenarioPath_,
                         "systemRoot = " + host_.root() + "\njournal = " + journalPath_ +
                             "\ncodesign = " + settings.toolPaths.at("codesign") +
                             "\ntrustAnchorFolder = " + settings.trustAnchorFolder +
                             "\nacceptedSignerOrganisation = " +
                             testing_support::kTestPkiOrganisation + "\n" + lines);
  }
  std::string StandInJournal() const {
    return std::filesystem::exists(journalPath_) ? file_test::ReadFile(journalPath_) : "";
  }

  // A copy of `source` at `path`, signed by `identity` unless null.
  void PlaceLibrary(const std::string& path, const testing_support::TestSigningIdentity* identity,
                    const std::string& source = ZOV_DORN_STANDIN) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    chmod(path.c_str(), 0644);
    if (identity != nullptr) {
      ASSERT_TRUE(testing_support::SignWithIdentity(ZOV_CODESIGN_TOOL, path, *identity));
    }
  }
  const testing_support::TestSigningIdentity* Signer() const { return &pki_.pki().leaf; }

  // Where an ESD layout keeps the library: beside the installer's bundle.
  std::string EsdLibraryPath() const { return host_.folder() / "resources/ZelvoDORN.dylib"; }
  static std::string KnownFolder(FolderId id, const std::string& below) {
    std::string path;
    FileUtils::GetFolderPath(id, path);
    return path + "/" + below;
  }
  static std::string InstalledCopyPath() {
    return KnownFolder(FOLDER_ZELVO_DESKTOP_COMMON, "Core/ZelvoDORN.dylib");
  }

  // Loads a signed stand-in from the ESD layout.
  void LoadFromEsdLayout() {
    context_->installMode = ApplicationContext::kInstallModeESD;
    PlaceLibrary(EsdLibraryPath(), Signer());
    ASSERT_TRUE(handoff_->loadPackageLibrary());
  }

  // Waits (without any product time-out) until `done` holds; false after a generous while.
  static bool WaitFor(const std::function<bool()>& done) { return testing_support::WaitFor(done); }
  // Starts the install thread as the step does and waits until it has set its next state.
  void RunInstall() {
    Step(INSTALL_ZOV, UI_ACTION_NONE);
    ASSERT_TRUE(WaitFor([this] { return workflow().getCurrentState() != INSTALLING_ZOV; }));
    handoff_->joinThreads();
  }

  testing_support::ScopedTestPki pki_;
  std::string scenarioPath_;
  std::string journalPath_;
  std::unique_ptr<PackageLibraryHandoff> handoff_;
};

#endif  // INSTALLER_INSTALL_PACKAGE_LIBRARY_TEST_FIXTURE_H_
