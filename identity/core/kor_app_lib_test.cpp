/*
 * Runs the public library object against the services emulator and a fake keychain, and checks the
 * answers that depend on configuration state, input or failures below rather than on a token
 * exchange. The fixture leaves the library unconfigured, so a test that needs a configuration
 * calls Configure or SetConfig itself. Besides the returned status, the tests look at whether a
 * result object came back, at the request count, the keychain items and the recorded log. Those
 * show that a refused call also had no side effect.
 */
#include "identity/core/kor_app_lib.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "identity/core/kor_app_lib_test_fixture.h"
#include "identity/core/kor_lib_config.h"

namespace zelvo::kor::internal {
namespace {

TEST_F(KorAppLibTest, BeforeSetConfigTheOperationsAnswerNotConfiguredWithoutTraffic) {
  // With a principal already stored, kNotConfigured below cannot be put down to an empty keychain.
  StoreIssuedPrincipal();
  int32_t sequence = 0;
  const auto profile = lib_.GetLatestKorProfile(
      std::make_unique<WorkflowResult>("signin_user", "", "", "MOCKED_WORKFLOW", ""), &sequence,
      kGetDeviceTokenAndProfile);
  // A profile request answers differently from the other operations: the status is kUnhandledError
  // and a result object still exists, with the same status repeated inside it.
  EXPECT_EQ(Code(KorStatusCode::kUnhandledError), profile.status);
  ASSERT_TRUE(profile.result);
  EXPECT_EQ(9, profile.result->GetProfileStatus());
  EXPECT_EQ(Code(KorStatusCode::kUnhandledError), profile.result->GetResult()->GetStatus());
  EXPECT_TRUE(profile.result->GetResult()->GetText().empty());

  const std::error_code notConfigured = Code(KorStatusCode::kNotConfigured);
  EXPECT_EQ(notConfigured, lib_.GetPrincipal().status);
  EXPECT_FALSE(lib_.GetPrincipal().result);
  // This redirect has the intercept address and an issued token, the form a configured library
  // accepts, so only the missing configuration explains the refusal.
  const auto processed = lib_.ProcessAuthorizationResult(WorkflowResult(
      "lumo_auth_workflow", "i", "1", "t", Intercept() + "?device_token=" + SignIn()));
  EXPECT_EQ(notConfigured, processed.status);
  EXPECT_FALSE(processed.result);
  const auto access = lib_.TeskAccessToken();
  EXPECT_EQ(notConfigured, access.status);
  EXPECT_FALSE(access.result);
  const auto continued = lib_.TeskContinueToken("token", "client", "", "", "");
  EXPECT_EQ(notConfigured, continued.status);
  EXPECT_FALSE(continued.result);
  const auto cached = lib_.TeskCachedAccessToken();
  EXPECT_EQ(notConfigured, cached.status);
  // The cached-token call hands back an empty string rather than a null result, even when it is
  // refused.
  ASSERT_TRUE(cached.result);
  EXPECT_TRUE(cached.result->empty());

  EXPECT_EQ(0u, Requests());
  // The principal item is no evidence here because the test stored it itself; the OS-user item is
  // written when a redirect is processed.
  EXPECT_EQ(0u, keychain_.items.count(kUserOsItem)) << "nothing was saved";
  for (const char* operation :
       {"GetPrincipal", "ProcessAuthorizationResult", "TeskAccessToken", "TeskContinueToken"}) {
    EXPECT_TRUE(Logged(std::string(operation) + " Status: Not Configured")) << operation;
  }
  EXPECT_TRUE(Logged("GetLatestKorProfile Status: Unhandled Error"));
}

TEST_F(KorAppLibTest, SetConfigConfiguresOnceAndNeverLogsTheSecret) {
  const auto first = lib_.SetConfig(Config());
  EXPECT_EQ(Code(KorStatusCode::kSuccess), first.status);
  ASSERT_TRUE(first.result);
  // The value tells whether this call applied its configuration: 1 for the first call, 0 for the
  // refused second one.
  EXPECT_EQ(1, first.result->value);
  ASSERT_NE(nullptr, KorLibFactory::GetConfig());
  EXPECT_EQ(kInstallerClient, KorLibFactory::GetConfig()->GetClientId());
  EXPECT_EQ("1.22.1.2", KorLibFactory::GetConfig()->GetLibraryVersion());
  EXPECT_EQ(kInitState, KorLibFactory::GetLibraryState());

  KorAppLibConfig other = Config();
  // Only the client ID differs, so the later check can tell which of the two configurations is in
  // force.
  other.ClientID = "another-client";
  const auto second = lib_.SetConfig(other);
  EXPECT_EQ(Code(KorStatusCode::kAlreadyConfigured), second.status);
  ASSERT_TRUE(second.result);
  EXPECT_EQ(0, second.result->value);
  EXPECT_EQ(kInstallerClient, KorLibFactory::GetConfig()->GetClientId()) << "unchanged";

  EXPECT_TRUE(Logged("-------- Initializing session logs --------"));
  EXPECT_TRUE(Logged(std::string("SetConfig: ClientID=") + kInstallerClient +
                     ", AppID=OrvaneInstaller, AppVersion=1.0"));
  // The refused attempt is logged as well, so the search for the secret covers both calls.
  EXPECT_TRUE(Logged("SetConfig: ClientID=another-client, AppID=OrvaneInstaller, AppVersion=1.0"));
  for (const auto& record : log_->Records()) {
    EXPECT_EQ(std::string::npos, record.message.find(Secret())) << record.message;
  }
}

TEST_F(KorAppLibTest, EnvironmentSixIsReadFromTheVariable) {
  // Overrides the fixture's PROD for this test. The blanks and lower case show that " stg " is
  // still recognised as the stage environment.
  const testing_support::ScopedEnvironment stage{"KOR_ENVIRONMENT", " stg "};
  KorAppLibConfig config = Config();
  config.Environment = kEnvironmentFromVariable;
  ASSERT_EQ(Code(KorStatusCode::kSuccess), lib_.SetConfig(config).status);
  EXPECT_EQ(kEnvironmentStage, KorLibFactory::GetConfig()->GetEnvironment());
}

TEST_F(KorAppLibTest, RuntimeConfigurationReachesTheFactory) {
  EXPECT_EQ(Code(KorStatusCode::kSuccess),
            lib_.SetAppRuntimeConfig(AppRuntimeConfig("fr_FR", "Orvane", "1.0")));
  ASSERT_NE(nullptr, KorLibFactory::GetAppRuntimeConfig());
  EXPECT_EQ("fr_FR", KorLibFactory::GetAppRuntimeConfig()->GetLocale());
  // Compares addresses: the library must hand out the factory's own storage object, not a copy.
  EXPECT_EQ(&KorLibFactory::GetInMemoryStorage(), &lib_.GetInMemoryStorage());
}

TEST_F(KorAppLibTest, ProxyCredentialsWorkWithoutConfiguration) {
  const Item user{"Zelvo Proxy Username", "Username"};
  const Item password{"Zelvo Proxy Password", "Password"};
  EXPECT_EQ(Code(KorStatusCode::kSuccess), lib_.SetProxyCredentials("proxy-user", "pw", true));
  // With the save flag set, user name and password become two separate keychain items.
  EXPECT_EQ("proxy-user", keychain_.items[user]);
  EXPECT_EQ("pw", keychain_.items[password]);
  const auto loaded = lib_.GetProxyCredentials();
  EXPECT_EQ(Code(KorStatusCode::kSuccess), loaded.status);
  ASSERT_TRUE(loaded.result);
  EXPECT_EQ("proxy-user", loaded.result->user);
  EXPECT_EQ("pw", loaded.result->password);

  // An empty user name with the save flag deletes both items.
  EXPECT_EQ(Code(KorStatusCode::kSuccess), lib_.SetProxyCredentials("", "", true));
  EXPECT_EQ(0u, keychain_.items.count(user));
  EXPECT_EQ(0u, keychain_.items.count(password));
  const auto none = lib_.GetProxyCredentials();
  EXPECT_EQ(Code(KorStatusCode::kStorageDataNotFound), none.status);
  EXPECT_FALSE(none.result);
  // Both numbers describe one outcome: 8 is the storage status for a missing item, 242 the public
  // status it was mapped to.
  EXPECT_TRUE(
      Logged("GetProxyCredentials - returned with : SecureStorageStatus:8 & "
             "KorStatusCode:242"));
}

TEST_F(KorAppLibTest, AnUnknownRouteIsAGenericFailure) {
  Configure();
  // Workflow and sequence pointer are both null, so an unknown route has to be answered without
  // dereferencing either.
  const auto profile = lib_.GetLatestKorProfile(nullptr, nullptr, static_cast<GetProfileType>(7));
  EXPECT_EQ(Code(KorStatusCode::kGenericFailure), profile.status);
  ASSERT_TRUE(profile.result);
  EXPECT_EQ(9, profile.result->GetProfileStatus());
  EXPECT_EQ(0u, Requests());
}

TEST_F(KorAppLibTest, AnExceptionBelowBecomesAnInternalError) {
  Configure();
  // KorCommonLib::GetPrincipal has no handler and the one in GetProxyCredentials does not cover
  // the load, so this exception passes through both and must become a status above them.
  keychain_.duringFind = [] { throw std::runtime_error("keychain gone"); };
  EXPECT_EQ(Code(KorStatusCode::kInternalError), lib_.GetPrincipal().status);
  EXPECT_EQ(Code(KorStatusCode::kInternalError), lib_.GetProxyCredentials().status);
  const auto cached = lib_.TeskCachedAccessToken();
  EXPECT_EQ(Code(KorStatusCode::kInternalError), cached.status);
  ASSERT_TRUE(cached.result);
  EXPECT_TRUE(Logged("Exception thrown in GetPrincipal, keychain gone"));
}

}  // namespace
}  // namespace zelvo::kor::internal
