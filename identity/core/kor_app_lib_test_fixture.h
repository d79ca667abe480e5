#ifndef IDENTITY_CORE_KOR_APP_LIB_TEST_FIXTURE_H_
#define IDENTITY_CORE_KOR_APP_LIB_TEST_FIXTURE_H_

// The identity library's public interface against the services emulator (the identity
// service's base address and the intercept address are the emulator's) with a fake keychain.
// The library is configured only where a test says so. Test code only.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "emulator/service_paths.h"
#include "emulator/services_test_fixture.h"
#include "identity/core/kor_app_lib.h"
#include "identity/core/kor_lib_factory.h"
#include "identity/core/kor_status_code.h"
#include "identity/core/tesk_token_cache.h"
#include "identity/core/user_principal_manager.h"
#include "identity/infra/in_memory_storage.h"
#include "platform/settings/platform_settings.h"
#include "tests/support/fake_keychain.h"
#include "tests/support/kor_recording_log_target.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_host.h"

namespace zelvo::kor::internal {

class KorAppLibTest : public emulator_test::ServicesTest {
 protected:
  using Item = testing_support::FakeKeychain::ItemName;
  static constexpr char kScope[] = "openid,ZelvoID";
  static inline const Item kPrincipalItem{"Zelvo User Info", "User DT"};
  static inline const Item kUserOsItem{"Zelvo User OS Info", "User OS Info"};

  void SetUp() override {
    ServicesTest::SetUp();
    platform::PlatformSettings settings = platform::GetPlatformSettings();
    settings.services["identity.production"] = emulator_->BaseUrl();
    settings.services["logUpload.production"] = emulator_->BaseUrl();
    settings.services["identity.redirectBaseUrl"] = Intercept();
    platform::SetPlatformSettingsForTesting(settings);
    KorLibFactory::SetKeychainOpenerForTesting([this] { return keychain_.Open(); });
  }
  void TearDown() override {
    ClearTokenMaps();
    KorLibFactory::SetKeychainOpenerForTesting({});
  }

  KorAppLibConfig Config() const {
    KorAppLibConfig config;
    config.AppID = "OrvaneInstaller";
    config.AppVersion = "1.0";
    config.ClientID = kInstallerClient;
    config.ClientSecret = Secret();
    config.Scope = kScope;
    config.Environment = 5;
    return config;
  }
  void Configure() { ASSERT_EQ(Code(KorStatusCode::kSuccess), lib_.SetConfig(Config()).status); }
  static std::error_code Code(KorStatusCode code) { return make_error_code(code); }

  // A device token the identity service issued for this machine, stored as a sign-in would.
  std::string StoreIssuedPrincipal() {
    return StorePrincipal(emulator_->identity().IssueDeviceToken(Identifier(), kInstallerClient));
  }
  std::string StorePrincipal(const std::string& deviceToken) {
    EXPECT_EQ(kPrincipalMgrSuccess,
              KorLibFactory::CreatePrincipalManager()->SavePrincipal(deviceToken, Identifier()));
    return deviceToken;
  }
  // The identifier the library sends with the device token.
  static std::string Identifier() { return KorLibFactory::GetIdentifierForTESKInteraction(true); }
  static InMemoryStorage& Session() { return KorLibFactory::GetInMemoryStorage(); }

  // The next request to `path` gets this answer instead of the service's.
  void Answer(const std::string& path, int status, const std::string& body,
              emulator::HeaderList headers = {}) {
    emulator::HttpServer& server = emulator_->server();
    server.faults().Add(path, server.requests().CountTo(path) + 1,
                        emulator::Fault::Status(status, std::move(headers), body));
  }
  size_t Requests(const std::string& path = emulator::kTokenPath) const {
    return emulator_->server().requests().CountTo(path);
  }
  bool Logged(const std::string& text) const { return log_->Contains(text); }

  const file_test::ScopedTestHost host_;
  const testing_support::ScopedEnvironment production_{"KOR_ENVIRONMENT", "PROD"};
  // No proxy of the environment reaches the emulator.
  const testing_support::ScopedEnvironment httpProxy_{"http_proxy", nullptr};
  const testing_support::ScopedEnvironment httpProxyUpper_{"HTTP_PROXY", nullptr};
  const std::shared_ptr<testing_support::KorRecordingLogTarget> log_ =
      testing_support::KorRecordingLogTarget::Install();
  testing_support::FakeKeychain keychain_;
  KorAppLib lib_;
};

// The same with the library configured.
class ConfiguredKorAppLibTest : public KorAppLibTest {
 protected:
  void SetUp() override {
    KorAppLibTest::SetUp();
    Configure();
  }
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_KOR_APP_LIB_TEST_FIXTURE_H_
