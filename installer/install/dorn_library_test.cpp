/*
 * Exercises the verified loading of the package library with real signed files. The fixture
 * creates test signing identities, points the platform settings at them, and hands out copies of a
 * test library signed by a chosen identity or left unsigned. The cases pass these copies to
 * loadVerified, or to ReadInstalledApplicationVersion, and check the status and what can be
 * resolved afterwards. The platform settings are shared by the whole process, so they are set
 * before each test and reset after it.
 */
#include "installer/install/dorn_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "installer/app/installed_version.h"
#include "platform/settings/platform_settings.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/test_pki.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedTestPki;
using testing_support::TestSigningIdentity;

class DornLibraryTest : public ::testing::Test {
 protected:
  // Must run before any load: the checking tool, the trust anchors and the accepted signer names
  // all come from these settings.
  void SetUp() override {
    ASSERT_TRUE(pki_.ok()) << pki_.error();
    platform::PlatformSettings settings;
    settings.toolPaths["codesign"] = ZOV_CODESIGN_TOOL;
    settings.trustAnchorFolder = pki_.pki().trustAnchorFolder;
    settings.acceptedSignerOrganisations = {"zelvo orvane inc"};
    platform::SetPlatformSettingsForTesting(settings);
  }
  void TearDown() override { platform::ResetPlatformSettingsForTesting(); }

  // A copy of the test library, signed by `identity` unless null.
  std::string Library(const TestSigningIdentity* identity) {
    // One fixed path for every copy: a second call overwrites the file an earlier call returned,
    // so a test that needs two libraries at once must copy one elsewhere.
    const std::string path = pki_.folder() + "/ZelvoDORN.dylib";
    fs::copy_file(ZOV_DORN_TEST_LIBRARY, path, fs::copy_options::overwrite_existing);
    // Without group or other write permission, so that a refusal in a test comes from the
    // signature or the path and not from the file's mode.
    chmod(path.c_str(), 0644);
    if (identity != nullptr) {
      EXPECT_TRUE(testing_support::SignWithIdentity(ZOV_CODESIGN_TOOL, path, *identity));
    }
    return path;
  }

  ScopedTestPki pki_;
};

TEST_F(DornLibraryTest, LoadsOnlyCodeSignedByAnAcceptedOrganisation) {
  struct Case {
    const char* name;
    const TestSigningIdentity* identity;
    DornLibrary::LoadStatus status;
  };
  const Case cases[] = {
      {"accepted signer", &pki_.pki().leaf, DornLibrary::LoadStatus::kLoaded},
      {"unsigned", nullptr, DornLibrary::LoadStatus::kChainEmpty},
      {"other maker", &pki_.pki().otherMakerLeaf, DornLibrary::LoadStatus::kUntrustedSigner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, because one that had already loaded a library would answer
    // kLoaded at once without checking the next copy.
    DornLibrary library;
    std::string chain;
    EXPECT_EQ(c.status, library.loadVerified(Library(c.identity), chain));
    EXPECT_EQ(c.status == DornLibrary::LoadStatus::kLoaded, library.createLibraryRef() != nullptr);
  }
}

// One object goes through every refusal, so the final isLoaded check covers them all.
TEST_F(DornLibraryTest, RefusesWhatIsNotAPlainFileOfItsOwn) {
  DornLibrary library;
  std::string chain;
  EXPECT_EQ(DornLibrary::LoadStatus::kCannotOpen,
            library.loadVerified(pki_.folder() + "/missing.dylib", chain));
  EXPECT_EQ(DornLibrary::LoadStatus::kNotRegularFile, library.loadVerified(pki_.folder(), chain));
  // A link in the library's place is not followed, whatever it points to.
  const std::string link = pki_.folder() + "/linked.dylib";
  // The target is properly signed, which leaves the link itself as the only ground for refusal.
  fs::create_symlink(Library(&pki_.pki().leaf), link);
  EXPECT_EQ(DornLibrary::LoadStatus::kCannotOpen, library.loadVerified(link, chain));
  // These cases need root: the ownership rule under test is root's, and chown to another user is
  // not permitted otherwise.
  if (geteuid() == 0) {
    const std::string path = Library(&pki_.pki().leaf);
    chmod(path.c_str(), 0664);
    EXPECT_EQ(DornLibrary::LoadStatus::kWritableByOthers, library.loadVerified(path, chain));
    // Root loads nothing below a folder another user owns, however far up it is.
    const std::string deep = pki_.folder() + "/theirs/deeper/ZelvoDORN.dylib";
    fs::create_directories(fs::path(deep).parent_path());
    // Library makes a fresh copy with mode 0644, undoing the 0664 set above, so the file's own
    // mode cannot cause this refusal.
    fs::copy_file(Library(&pki_.pki().leaf), deep);
    // Only the upper folder changes owner; the folder below it and the file remain root's, so the
    // check has to look beyond the direct parent.
    ASSERT_EQ(0, chown((pki_.folder() + "/theirs").c_str(), file_test::kOtherUid,
                       file_test::kOtherGid));
    EXPECT_EQ(DornLibrary::LoadStatus::kWritableByOthers, library.loadVerified(deep, chain));
  }
  EXPECT_FALSE(library.isLoaded());
}

TEST_F(DornLibraryTest, LoadsTheBytesThatWereCheckedWhenTheFileIsSwappedAfterTheCheck) {
  const std::string path = Library(&pki_.pki().leaf);
  // Loading this instead would fail: it is no library at all.
  const std::string swapped = pki_.folder() + "/swapped";
  file_test::WriteFile(swapped, "not a library");
  // The real tool, with another file renamed over the library right after each verdict.
  const std::string tool = pki_.folder() + "/swapping-codesign";
  // The script passes all arguments to the real tool and keeps its exit status, since cp and mv
  // would replace it. The swap is a rename because that leaves an already opened file untouched,
  // while writing in place would alter the checked bytes themselves.
  file_test::WriteFile(tool, std::string("#!/bin/sh\n\"") + ZOV_CODESIGN_TOOL +
                                 "\" \"$@\"; status=$?\n"
                                 "if [ \"$1\" = -dvv ]; then cp '" + swapped + "' '" + path +
                                 ".new' && mv '" + path + ".new' '" + path + "'; fi\n"
                                 "exit $status\n");
  chmod(tool.c_str(), 0755);
  // Starts from the fixture's settings so that the trust anchors and accepted organisations stay
  // in force; only the tool changes.
  platform::PlatformSettings settings = platform::GetPlatformSettings();
  settings.toolPaths["codesign"] = tool;
  platform::SetPlatformSettingsForTesting(settings);

  DornLibrary library;
  std::string chain;
  EXPECT_EQ(DornLibrary::LoadStatus::kLoaded, library.loadVerified(path, chain));
  EXPECT_NE(nullptr, library.createLibraryRef());
  // Proves that the swap took place; without it the test would also pass if the script had never
  // replaced the file.
  EXPECT_EQ("not a library", file_test::ReadFile(path));
}

TEST_F(DornLibraryTest, InstalledVersionIsReadFromAVerifiedLibrary) {
  // A marker value, to show that a refused library leaves the caller's string alone.
  std::string version = "unchanged";
  EXPECT_FALSE(ReadInstalledApplicationVersion(Library(nullptr), "/suite", version));
  EXPECT_EQ("unchanged", version);
  // The library wipes its text when the reference is freed: the version must be copied first.
  EXPECT_TRUE(ReadInstalledApplicationVersion(Library(&pki_.pki().leaf), "/suite", version));
  EXPECT_EQ("3.4.5.6", version);
}

}  // namespace
