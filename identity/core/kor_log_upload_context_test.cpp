/*
 * Runs the upload context against the emulator, both directly and through LogPosting, which gets
 * an instance of its own. The fixture supplies the host, the configuration and the stored
 * principal; each test chooses which of these to set up.
 */
#include "identity/core/kor_log_upload_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "identity/core/kor_app_lib_test_fixture.h"
#include "identity/infra/file_utils.h"
#include "identity/infra/log_posting.h"
#include "tests/support/file_test_folder.h"

namespace zelvo::kor::internal {
namespace {

class KorLogUploadContextTest : public KorAppLibTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, and the log folder is then made below the host's home, so that
    // RotatedLog has somewhere to write.
    KorAppLibTest::SetUp();
    file_test::MakeFolder(Logs(), 0700);
  }
  std::string Logs() const { return host_.home() + "/Library/Logs"; }
  // A rotated copy of the configured application's log file.
  std::string RotatedLog() const {
    // The name is made of KORClient_, the application id "OrvaneInstaller", its version "1.0", a
    // space and a time. It is the same on every call, so the second round can use it again only
    // because the first upload removed the file.
    const std::string path = Logs() + "/KORClient_OrvaneInstaller1.0 2026-01-01 00-00-00-000.log";
    file_test::WriteFile(path, "log lines");
    return path;
  }
};

TEST_F(KorLogUploadContextTest, TheUploadTakesTheConfiguredClientAndTheLibrarysTokens) {
  Configure();
  StoreIssuedPrincipal();
  KorLogUploadContext context;
  EXPECT_EQ("OrvaneInstaller", context.GetAppId());
  EXPECT_EQ("1.0", context.GetAppVersion());
  EXPECT_EQ(kInstallerClient, context.GetClientId());
  EXPECT_EQ(emulator_->BaseUrl() + "/trask/v1", context.GetLogUploadUrl());

  // The first round has no cached token and exchanges the device token; the next one takes
  // the token that exchange left in the cache.
  LogPosting posting(std::make_shared<KorLogUploadContext>());
  const std::string first = RotatedLog();
  posting.PostLogFile(0, LogPosting::kMaxFileKb, LogPosting::kMaxKeptFiles);
  EXPECT_FALSE(FileExists(first)) << "delivered";
  EXPECT_EQ(1u, Requests());
  const std::string second = RotatedLog();
  posting.PostLogFile(0, LogPosting::kMaxFileKb, LogPosting::kMaxKeptFiles);
  EXPECT_FALSE(FileExists(second));
  // Two uploads arrive while this count stays at 1, so it covers the token exchange and not the
  // uploads themselves.
  EXPECT_EQ(1u, Requests()) << "the cached token served";

  const auto uploads = emulator_->records().uploadedLogs();
  ASSERT_EQ(2u, uploads.size());
  EXPECT_EQ(kInstallerClient, uploads[0].clientId);
  EXPECT_EQ("log lines", uploads[1].content);
}

TEST_F(KorLogUploadContextTest, NothingIsSentBeforeTheLibraryIsConfigured) {
  // With a principal in place, the missing configuration is the only reason left for the refusals
  // below.
  StoreIssuedPrincipal();
  KorLogUploadContext context;
  EXPECT_TRUE(context.GetAppId().empty());
  EXPECT_EQ(static_cast<int32_t>(KorStatusCode::kNotConfigured),
            context.TeskCachedAccessToken().status);
  EXPECT_EQ(static_cast<int32_t>(KorStatusCode::kNotConfigured), context.TeskAccessToken().status);
  EXPECT_EQ(0u, Requests());
}

}  // namespace
}  // namespace zelvo::kor::internal
