/*
 * Checks the static factory that hands out the library's logger, configurations, endpoint
 * addresses, storage manager and principal manager. The factory's state belongs to the process,
 * and the tests read it through the same static calls that change it. Several cases count on an
 * untouched factory, such as an empty library state or a null configuration, and after a shutdown
 * no logger is handed out again. The cases therefore need a process each, since one that ran after
 * the shutdown case would get a null logger. Those that touch files or the keychain put a scoped
 * test host or a fake keychain in place first.
 */
#include "identity/core/kor_lib_factory.h"

#include <gtest/gtest.h>

#include <regex>

#include "identity/core/kor_lib_config.h"
#include "identity/core/kor_records.h"
#include "identity/core/user_principal_manager.h"
#include "identity/core/zelvo_endpoint_config.h"
#include "identity/infra/file_utils.h"
#include "identity/infra/in_memory_storage.h"
#include "identity/infra/logger.h"
#include "identity/infra/session_id_holder.h"
#include "tests/support/fake_keychain.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/kor_recording_log_target.h"
#include "tests/support/test_host.h"

namespace zelvo::kor::internal {
namespace {

// Both calls return one Logger object and neither log call names a tag, so the tag comes from the
// latest GetLogger call. That is why the first line is logged before the second tag is requested.
TEST(KorLibFactoryTest, LoggerCarriesSessionProductComponentAndTag) {
  const auto target = testing_support::KorRecordingLogTarget::Install();
  Logger* logger = KorLibFactory::GetLogger("FirstTag");
  ASSERT_NE(nullptr, logger);
  logger->Info("%s: first", "Run");
  Logger* again = KorLibFactory::GetLogger("SecondTag");
  EXPECT_EQ(logger, again);
  again->Warn("", "%s: second", "Run");

  const auto records = target->Records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(SessionIdHolder::GetInstance().CurrentSessionId(), records[0].sessionId);
  EXPECT_EQ("KOR", records[0].product);
  EXPECT_EQ("kor-lib", records[0].component);
  EXPECT_EQ("FirstTag", records[0].subComponent);
  EXPECT_EQ("SecondTag", records[1].subComponent);
  EXPECT_EQ(&InMemoryStorage::GetInstance(), &KorLibFactory::GetInMemoryStorage());
  EXPECT_EQ(&SessionIdHolder::GetInstance(), &KorLibFactory::GetSessionIdHolder());
}

// Name and version are joined without a separator, so "Mirabo1" and "2.1" give
// KORClient_Mirabo12.1.log. The second caller's "Other" and "9" change nothing: its line lands in
// the first file under its own tag, and KORClient_Other9.log is not created.
TEST(KorLibFactoryTest, FirstLoggerNamesTheLogFileForTheProcess) {
  const file_test::ScopedTestHost host;
  Logger* logger = KorLibFactory::GetLogger("First", "Mirabo1", "2.1");
  ASSERT_NE(nullptr, logger);
  logger->Info("%s: first line", "Run");
  KorLibFactory::GetLogger("Second", "Other", "9")->Info("%s: second line", "Run");
  const std::string logs = host.home() + "/Library/Logs/";
  const std::string text = file_test::ReadFile(logs + "KORClient_Mirabo12.1.log");
  EXPECT_NE(std::string::npos, text.find("kor-lib_First Description=\"Run: first line\""));
  EXPECT_NE(std::string::npos, text.find("kor-lib_Second Description=\"Run: second line\""));
  EXPECT_FALSE(FileExists(logs + "KORClient_Other9.log"));
}

TEST(KorLibFactoryTest, EmptyNamePartsGiveTheDefaultLogFile) {
  const file_test::ScopedTestHost host;
  KorLibFactory::GetLogger("Tag")->Info("%s: line", "Run");
  const std::string text = file_test::ReadFile(host.home() + "/Library/Logs/KORClient_default.log");
  EXPECT_NE(std::string::npos, text.find("Run: line"));
}

TEST(KorLibFactoryTest, ShutdownIsFinalAndHandsOutNoLogger) {
  // Holds only while nothing in the process has set a state yet.
  EXPECT_EQ("", KorLibFactory::GetLibraryState());
  KorLibFactory::SetLibraryState(kInitState);
  EXPECT_EQ(kInitState, KorLibFactory::GetLibraryState());
  ASSERT_NE(nullptr, KorLibFactory::GetLogger("Tag"));

  KorLibFactory::SetShutdownState();
  // The repeated call shows that shutting down twice leaves the state as it was.
  KorLibFactory::SetShutdownState();
  EXPECT_EQ(kShutdownState, KorLibFactory::GetLibraryState());
  EXPECT_EQ(nullptr, KorLibFactory::GetLogger("Tag"));
  // A state set after the shutdown is ignored, so the library cannot be brought back within the
  // process.
  KorLibFactory::SetLibraryState(kInitState);
  EXPECT_EQ(kShutdownState, KorLibFactory::GetLibraryState());
}

TEST(KorLibFactoryTest, ConfigurationsSetTheStateAndTheEndpointEnvironment) {
  const file_test::ScopedTestHost host;
  EXPECT_EQ(nullptr, KorLibFactory::GetConfig());
  // With no configuration set, the endpoints are those of production.
  EXPECT_EQ(ZelvoEndpointConfig(kEnvironmentProduction).GetTeskServiceUrl(),
            KorLibFactory::CreateEndpointConfig()->GetTeskServiceUrl());

  KorLibFactory::SetConfig(std::make_unique<KorLibConfig>("id", "secret", "scope", "app", "1.0",
                                                          "2.0", "MAC", "13.0.0",
                                                          kEnvironmentStage));
  // SetConfig moves the state to kInitState by itself, and SetAppRuntimeConfig below moves it on
  // to kWorkflowState. No SetLibraryState call is needed for either.
  EXPECT_EQ(kInitState, KorLibFactory::GetLibraryState());
  EXPECT_EQ(kEnvironmentStage, KorLibFactory::GetConfig()->GetEnvironment());
  EXPECT_EQ(ZelvoEndpointConfig(kEnvironmentStage).GetTeskServiceUrl(),
            KorLibFactory::CreateEndpointConfig()->GetTeskServiceUrl());
  EXPECT_EQ(kEnvironmentStage, KorLibFactory::CreateStorageManager(1)->environment());

  KorLibFactory::SetAppRuntimeConfig(std::make_unique<AppRuntimeConfig>("de_DE", "App", "1"));
  EXPECT_EQ(kWorkflowState, KorLibFactory::GetLibraryState());
  EXPECT_EQ("de_DE", KorLibFactory::GetAppRuntimeConfig()->GetLocale());
}

TEST(KorLibFactoryTest, ProbesOfThisPlatformAreFalse) {
  EXPECT_FALSE(KorLibFactory::EnableVdiMarkerExists());
  EXPECT_FALSE(KorLibFactory::IsOsUserAccountInDomain());
  EXPECT_FALSE(KorLibFactory::IsVirtualEnvironment());
  // The value depends on the machine, so the test only asks that two calls agree.
  EXPECT_EQ(KorLibFactory::GetUserDeviceId(), KorLibFactory::GetUserDeviceId());
}

TEST(KorLibFactoryTest, IdentifierIsGeneratedOnceThenTheStoredPrincipals) {
  const file_test::ScopedTestHost host;
  testing_support::FakeKeychain fake;
  // The opener captures the local fake by reference, so it must not be used once the fake is gone.
  // The empty opener set at the end of the test replaces it while the fake still exists.
  KorLibFactory::SetKeychainOpenerForTesting([&fake] { return fake.Open(); });
  const std::string generated = KorLibFactory::GetIdentifierForTESKInteraction(false);
  EXPECT_TRUE(std::regex_match(
      generated, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
      << generated;
  EXPECT_EQ(generated, KorLibFactory::GetIdentifierForTESKInteraction(false));
  // As long as no principal is saved, both argument values give the identifier generated by the
  // first call.
  EXPECT_EQ(generated, KorLibFactory::GetIdentifierForTESKInteraction(true));

  const std::string token = "h.eyJ1c2VyX2lkIjoidSJ9.s";  // {"user_id":"u"}
  ASSERT_EQ(kPrincipalMgrSuccess,
            KorLibFactory::CreatePrincipalManager()->SavePrincipal(token, "stored-identifier"));
  // The identifier saved with the principal now takes precedence over the generated one, even
  // though that was already handed out in this process.
  EXPECT_EQ("stored-identifier", KorLibFactory::GetIdentifierForTESKInteraction(false));
  KorLibFactory::SetKeychainOpenerForTesting({});
}

}  // namespace
}  // namespace zelvo::kor::internal
