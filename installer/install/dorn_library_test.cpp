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
    const std::string path = pki_.folder() + "/ZelvoDORN.dylib";
    fs::copy_file(ZOV_DORN_TEST_LIBRARY, path, fs::copy_options::overwrite_existing);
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
    DornLibrary library;
    std::string chain;
    EXPECT_EQ(c.status, library.loadVerified(Library(c.identity), chain));
    EXPECT_EQ(c.status == DornLibrary::LoadStatus::kLoaded, library.createLibraryRef() != nullptr);
  }
}

TEST_F(DornLibraryTest, RefusesWhatIsNotAPlainFileOfItsOwn) {
  DornLibrary library;
  std::string chain;
  EXPECT_EQ(DornLibrary::LoadStatus::kCannotOpen,
            library.loadVerified(pki_.folder() + "/missing.dylib", chain));
  EXPECT_EQ(DornLibrary::LoadStatus::kNotRegularFile, library.loadVerified(pki_.folder(), chain));
  if (geteuid() == 0) {
    const std::string path = Library(&pki_.pki().leaf);
    chmod(path.c_str(), 0664);
    EXPECT_EQ(DornLibrary::LoadStatus::kWritableByOthers, library.loadVerified(path, chain));
  }
  EXPECT_FALSE(library.isLoaded());
}

TEST_F(DornLibraryTest, InstalledVersionIsReadFromAVerifiedLibrary) {
  std::string version = "unchanged";
  EXPECT_FALSE(ReadInstalledApplicationVersion(Library(nullptr), "/suite", version));
  EXPECT_EQ("unchanged", version);
  // The library wipes its text when the reference is freed: the version must be copied first.
  EXPECT_TRUE(ReadInstalledApplicationVersion(Library(&pki_.pki().leaf), "/suite", version));
  EXPECT_EQ("3.4.5.6", version);
}

}  // namespace
