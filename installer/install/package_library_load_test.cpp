/*
 * Checks where the package library is taken from, which libraries are refused, and what state each
 * outcome leaves behind. The first three tests set DOWNLOADING_DORN themselves and call the
 * download thread's body directly, so results can be read once it returns; the last two send the
 * step, wait for INSTALL_ZOV and join the threads first. A successful load moves on to
 * INSTALL_ZOV. A failure stays in DOWNLOADING_DORN with an error text when a user is present, but
 * ends a silent run in TERMINATE_WUR.
 */
#include <atomic>
#include <filesystem>
#include <fstream>

#include "installer/install/package_library_test_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr char kStandInVersion[] = "5.1.0.10";

TEST_F(PackageLibraryTest, LoadsTheLibraryFromEachSource) {
  struct Case {
    const char* name;
    int32_t installMode;
    bool installedCopy;
    const char* catalogueVersion;
    int markers;  // .dornx files the downloaded package holds
    bool downloads;
  };
  // An ESD mode decides before versions are looked at: the OEM case has an outdated installed copy
  // and a newer catalogue version, and still nothing is downloaded.
  const Case cases[] = {
      {"ESD layout", ApplicationContext::kInstallModeESD, false, "", 0, false},
      {"OEM ESD layout", ApplicationContext::kInstallModeOEMESD, true, "9.0", 0, false},
      {"installed copy of the catalogue's version", 0, true, kStandInVersion, 0, false},
      {"installed copy newer than the catalogue's", 0, true, "5.0.9.9", 0, false},
      {"installed copy older than the catalogue's", 0, true, "9.0.0.0", 1, true},
      {"no installed copy", 0, false, "1.0", 1, true},
      {"package with two markers", 0, false, "1.0", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The library stays loaded for as long as its handoff lives, so a new one is needed for
    // isLibraryLoaded to speak for this case. The journal is emptied because downloads are counted
    // per case.
    NewHandoff();
    journal().clear();
    fs::remove_all(host_.folder() / "resources");
    fs::remove(InstalledCopyPath());
    context_->installMode = c.installMode;
    workflow().zovApplication.bootstrapPackageVersion = c.catalogueVersion;
    workflow().zovApplication.bootstrapPackageManifestUrl = "https://cdn.test/ovwur.xml";
    if (c.installMode != 0) PlaceLibrary(EsdLibraryPath(), Signer());
    if (c.installedCopy) PlaceLibrary(InstalledCopyPath(), Signer());
    // Only the library the package's single marker points to is signed; with two markers only
    // the one at the top of the package is.
    neighbours_.downloader->fillBootstrapPackage = [&](const std::string& folder) {
      // An unsigned library is refused, so a successful load proves which of the two was picked:
      // the one beside a single marker, or the one at the top when two markers leave the choice
      // open.
      PlaceLibrary(folder + "/ZelvoDORN.dylib", c.markers == 2 ? Signer() : nullptr);
      PlaceLibrary(folder + "/pkg/ZelvoDORN.dylib", c.markers == 1 ? Signer() : nullptr);
      file_test::WriteFile(folder + "/pkg/OVWUR.dornx", "");
      if (c.markers == 2) {
        fs::create_directories(folder + "/other/more");
        file_test::WriteFile(folder + "/other/more/OVWUR.dornx", "");
      }
    };

    workflow().setCurrentState(DOWNLOADING_DORN);
    handoff_->handleDownloadDORNState();

    EXPECT_TRUE(handoff_->isLibraryLoaded());
    EXPECT_EQ(INSTALL_ZOV, workflow().getCurrentState());
    EXPECT_EQ(5.0f, workflow().getInstallProgress());
    const auto downloads =
        journal().entriesStartingWith("AssetDownloader::downloadBootstrapPackage");
    ASSERT_EQ(c.downloads ? 1u : 0u, downloads.size());
    if (c.downloads) {
      EXPECT_EQ("AssetDownloader::downloadBootstrapPackage(https://cdn.test/ovwur.xml|" +
                    context_->getTempLocation() + "/OVWUR)",
                downloads.front());
    }
    // An installed copy is first copied to the temporary folder and loaded from there. A
    // downloaded package also has a library at its top, so the absence of "pkg" is what tells the
    // two apart.
    const bool copied = c.installMode == 0 && !c.downloads;
    EXPECT_EQ(copied, fs::exists(context_->getTempLocation() + "/OVWUR/ZelvoDORN.dylib") &&
                          !fs::exists(context_->getTempLocation() + "/OVWUR/pkg"));
  }
}

TEST_F(PackageLibraryTest, RefusesALibraryThatIsNotGenuine) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> prepare;
    const char* codeText;
    // Marks the two permission cases, which are passed over without a message unless the test runs
    // as root.
    bool rootOnly;
  };
  const std::string library = EsdLibraryPath();
  const Case cases[] = {
      {"missing", [](const std::string& path) { fs::remove(path); }, "P42", false},
      {"unsigned", [&](const std::string& path) { PlaceLibrary(path, nullptr); }, "P42", false},
      {"tampered after signing",
       [&](const std::string& path) {
         // Signs first and alters a byte afterwards, so a signature is present but no longer fits
         // the contents.
         PlaceLibrary(path, Signer());
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(100);
         file.put('\x5a');
       },
       "P42", false},
      {"signed by another maker",
       [&](const std::string& path) { PlaceLibrary(path, &pki_.pki().otherMakerLeaf); }, "P72",
       false},
      {"group-writable",
       [&](const std::string& path) {
         PlaceLibrary(path, Signer());
         // The file stays correctly signed; the group's write permission alone must get it
         // refused.
         chmod(path.c_str(), 0664);
       },
       "P42", true},
      {"in a folder others may write",
       [&](const std::string& path) {
         PlaceLibrary(path, Signer());
         chmod(fs::path(path).parent_path().c_str(), 0777);
       },
       "P42", true},
  };
  context_->installMode = ApplicationContext::kInstallModeESD;
  for (const Case& c : cases) {
    if (c.rootOnly && geteuid() != 0) continue;
    SCOPED_TRACE(c.name);
    NewHandoff();
    fs::remove_all(host_.folder() / "resources");
    fs::create_directories(host_.folder() / "resources");
    c.prepare(library);
    workflow().setCurrentState(DOWNLOADING_DORN);
    // Several cases expect the same text, so a value left by the one before would let a case pass
    // without any new report.
    workflow().setErrorCodeText("");
    workflow().setCurrentUIAction(UI_ACTION_NONE);

    handoff_->handleDownloadDORNState();

    EXPECT_FALSE(handoff_->isLibraryLoaded());
    EXPECT_EQ(DOWNLOADING_DORN, workflow().getCurrentState());
    EXPECT_EQ(c.codeText, workflow().getErrorCodeText());
    EXPECT_EQ(UI_ACTION_WAITING_FOR_USER, workflow().getCurrentUIAction());
  }
}

TEST_F(PackageLibraryTest, ReportsACopyOrDownloadFailureSoNoRunWaitsForEver) {
  workflow().zovApplication.bootstrapPackageVersion = "9.0";
  // The downloader fails without reporting anything: the silent run must still end, failed.
  context_->isSilent = true;
  neighbours_.downloader->downloadSucceeds = false;
  workflow().setCurrentState(DOWNLOADING_DORN);
  handoff_->handleDownloadDORNState();
  EXPECT_EQ(TERMINATE_WUR, workflow().getCurrentState());
  EXPECT_EQ(1, workflow().getErrorCode());

  // No installed copy and no catalogue version: the copy that is then tried fails, reported.
  context_->isSilent = false;
  NewHandoff();
  workflow().zovApplication.bootstrapPackageVersion = "";
  workflow().setCurrentState(DOWNLOADING_DORN);
  handoff_->handleDownloadDORNState();
  EXPECT_EQ(DOWNLOADING_DORN, workflow().getCurrentState());
  // P43 sets a failed copy apart from P42, which a missing or refused library gives.
  EXPECT_EQ("P43", workflow().getErrorCodeText());
}

TEST_F(PackageLibraryTest, TheDownloadThreadFindsTheWaitingStateSetBeforeItStarted) {
  workflow().zovApplication.bootstrapPackageVersion = "9.0";
  std::atomic<int32_t> stateSeen{0};
  neighbours_.downloader->fillBootstrapPackage = [&](const std::string& folder) {
    stateSeen = workflow().getCurrentState();
    // With no marker in the package, the library at its top is the one loaded.
    PlaceLibrary(folder + "/ZelvoDORN.dylib", Signer());
  };
  Step(DOWNLOAD_AND_LOAD_DORN, UI_ACTION_NONE);
  ASSERT_TRUE(WaitFor([this] { return workflow().getCurrentState() == INSTALL_ZOV; }));
  handoff_->joinThreads();
  // Anything else would let the workflow thread run the step a second time meanwhile.
  EXPECT_EQ(DOWNLOADING_DORN, stateSeen.load());
}

TEST_F(PackageLibraryTest, DownloadStepRunsTheLoadOnItsThread) {
  context_->installMode = ApplicationContext::kInstallModeESD;
  PlaceLibrary(EsdLibraryPath(), Signer());
  Step(DOWNLOAD_AND_LOAD_DORN, UI_ACTION_NONE);
  ASSERT_TRUE(WaitFor([this] { return workflow().getCurrentState() == INSTALL_ZOV; }));
  // The state changes while the thread may still be finishing; joining orders its writes before
  // the check below.
  handoff_->joinThreads();
  EXPECT_TRUE(handoff_->isLibraryLoaded());
}

}  // namespace
