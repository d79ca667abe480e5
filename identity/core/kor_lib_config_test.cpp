/*
 * Tests how the environment is chosen, how the configuration fills its gaps and fixes its
 * User-Agent, and which addresses and paths the endpoint configuration gives. The environment
 * tests work on a scoped variable and two folders, so each source can be filled or blanked
 * separately. Tests of defaults install platform settings before they construct an object and
 * reset them at the end, because the settings are process-wide and the configuration reads them in
 * its constructor.
 */
#include "identity/core/kor_lib_config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "identity/infra/clock.h"
#include "platform/settings/platform_settings.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_host.h"

namespace zelvo::kor::internal {
namespace {

using testing_support::ScopedEnvironment;

TEST(KorLibConfigTest, NormalizeEnvironment) {
  // 6 is an ordinary unknown number here and gives production; only EnvironmentOfConfiguration
  // treats it as a request to read KOR_ENVIRONMENT.
  const std::pair<int32_t, int32_t> cases[] = {{1, 1}, {2, 2}, {3, 1}, {4, 2}, {5, 5},
                                               {0, 5}, {-1, 5}, {6, 5}, {7, 5}, {100, 5}};
  for (const auto& [given, normal] : cases) EXPECT_EQ(normal, NormalizeEnvironment(given)) << given;
}

// The three sources of KOR_ENVIRONMENT: the variable, the temporary folder, the maker's folder.
class SelectEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    makerFolder_ = host_.root() + "/Library/Application Support/Zelvo";
    file_test::MakeFolder(makerFolder_);
  }
  // SelectEnvironment takes the folder as a prefix of the file name, so the slash at the end is
  // needed.
  std::string Tmp() const { return tmp_.path() + "/"; }

  file_test::ScopedTestHost host_;
  file_test::TempFolder tmp_;
  std::string makerFolder_;
  // Keeps a KOR_ENVIRONMENT from the shell that runs the tests out of the results; a test that
  // needs a value puts its own scoped one on top.
  ScopedEnvironment unset_{"KOR_ENVIRONMENT", nullptr};
};

TEST_F(SelectEnvironmentTest, VariableNamesTheEnvironment) {
  const std::pair<const char*, int32_t> cases[] = {
      {"  stg  ", 2}, {"qa", 1}, {"DEV", 1}, {"Stage", 2}, {"ppd", 2},
      {"Production", 5}, {"PROD", 5}, {"xyz", 5}};
  for (const auto& [text, environment] : cases) {
    const ScopedEnvironment variable("KOR_ENVIRONMENT", text);
    // -7 is no environment number, so a call that reports success without writing a result is
    // noticed.
    int32_t selected = -7;
    ASSERT_TRUE(SelectEnvironment(selected, Tmp())) << text;
    EXPECT_EQ(environment, selected) << text;
  }
}

TEST_F(SelectEnvironmentTest, BlankSourcesFallThroughToTheNext) {
  file_test::WriteFile(tmp_ / "KOR_ENVIRONMENT", "qa\n");
  file_test::WriteFile(makerFolder_ + "/KOR_ENVIRONMENT", "stage\n");
  int32_t selected = -7;
  {
    // With a blank variable the temporary file must win: its "qa" gives 1, while the maker's file
    // would give 2.
    const ScopedEnvironment variable("KOR_ENVIRONMENT", "   ");
    ASSERT_TRUE(SelectEnvironment(selected, Tmp()));
    EXPECT_EQ(1, selected);
  }
  // An empty variable and a temporary file with a blank first line are both passed over, which
  // leaves "stage" in the maker's folder.
  const ScopedEnvironment empty("KOR_ENVIRONMENT", "");
  file_test::WriteFile(tmp_ / "KOR_ENVIRONMENT", " \n");
  ASSERT_TRUE(SelectEnvironment(selected, Tmp()));
  EXPECT_EQ(2, selected);

  file_test::WriteFile(makerFolder_ + "/KOR_ENVIRONMENT", "");
  // The step before left 2 here. Starting again from -7 shows that a search without a result
  // leaves the caller's value alone.
  selected = -7;
  EXPECT_FALSE(SelectEnvironment(selected, Tmp()));
  EXPECT_EQ(-7, selected);
}

TEST_F(SelectEnvironmentTest, ConfigurationSixWithoutAnySourceIsProduction) {
  EXPECT_EQ(5, EnvironmentOfConfiguration(6));
  // The variable counts only for 6. The 4 below is normalised to 2 although the variable says
  // "dev", which would be 1.
  const ScopedEnvironment variable("KOR_ENVIRONMENT", "dev");
  EXPECT_EQ(1, EnvironmentOfConfiguration(6));
  EXPECT_EQ(2, EnvironmentOfConfiguration(4));
}

TEST(KorLibConfigTest, OneEmptyClientFieldReplacesAllThree) {
  platform::PlatformSettings settings;
  settings.services = {{"identity.clientSecret", "configured-secret"},
                       {"identity.stage", "https://ims.test"}};
  platform::SetPlatformSettingsForTesting(settings);
  // Only the secret is missing, yet the id "abc" and the scope "x" must give way to the defaults
  // as well. Environment 2 takes its service address from the "identity.stage" setting.
  const KorLibConfig config("abc", "", "x", "Mirabo1", "2.1", "1.22.1.2", "MAC", "12.0.0", 2);
  EXPECT_EQ("kor_refapp1", config.GetClientId());
  EXPECT_EQ("configured-secret", config.GetClientSecret());
  EXPECT_EQ("openid,ZelvoID", config.GetScope());
  EXPECT_EQ("https://ims.test", config.GetTeskServiceUrl());
  EXPECT_EQ("https://installer.zelvo.invalid", config.GetRedirectBaseUrl());

  // With all three fields filled, none of the defaults may show, not even the configured secret.
  const KorLibConfig given("abc", "s", "x", "Mirabo1", "2.1", "1.22.1.2", "MAC", "12.0.0", 5);
  EXPECT_EQ("abc", given.GetClientId());
  EXPECT_EQ("s", given.GetClientSecret());
  EXPECT_EQ("x", given.GetScope());
  platform::ResetPlatformSettingsForTesting();
}

TEST(KorLibConfigTest, NoSecretIsCompiledIn) {
  // Settings without any service entries, so the values checked below are the ones that apply when
  // nothing is configured.
  platform::SetPlatformSettingsForTesting(platform::PlatformSettings());
  const KorLibConfig config("", "", "", "a", "1", "1.22.1.2", "MAC", "12.0.0", 5);
  EXPECT_EQ("", config.GetClientSecret());
  EXPECT_EQ("kor_refapp1", config.GetClientId());
  platform::ResetPlatformSettingsForTesting();
}

// A clock that stands still until a test changes millis_, so that the time in the User-Agent can
// be predicted to the millisecond.
class SteppingClock : public WallClock {
 public:
  std::chrono::system_clock::time_point Now() const override {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(millis_));
  }
  // 2024-03-05 14:07:09.042 in UTC, in milliseconds since the Unix epoch.
  int64_t millis_ = 1709647629042;
};

TEST(KorLibConfigTest, UserAgentIsFixedPerConfiguration) {
  // The timestamp is formatted in local time. Without a fixed zone, the hour and the "+0000"
  // expected below would depend on the machine.
  setenv("TZ", "UTC0", 1);
  tzset();
  SteppingClock clock;
  const ScopedWallClockOverride installed(clock);
  const KorLibConfig first("", "", "", "a", "1", "1.22.1.2", "MAC", "12.0.0", 5);
  EXPECT_EQ("KOR Client/1.22.1.2 (MAC/12.0.0) [2024-03-05T14:07:09.042+0000]",
            first.GetUserAgent());
  // One second later the first configuration must still give 09.042; only a newly built one shows
  // 10.042.
  clock.millis_ += 1000;
  EXPECT_EQ("KOR Client/1.22.1.2 (MAC/12.0.0) [2024-03-05T14:07:09.042+0000]",
            first.GetUserAgent());
  const KorLibConfig second("", "", "", "a", "1", "1.22.1.2", "MAC", "12.0.0", 5);
  EXPECT_EQ("KOR Client/1.22.1.2 (MAC/12.0.0) [2024-03-05T14:07:10.042+0000]",
            second.GetUserAgent());
}

// Development and stage share the "identity.stage" address, whereas log upload has a development
// entry of its own. Production has no log upload entry here and so falls back to the built-in
// address. An endpoint configuration made without a number is the production one.
TEST(ZelvoEndpointConfigTest, AddressesPerEnvironmentAndFixedPaths) {
  platform::PlatformSettings settings;
  settings.services = {{"identity.stage", "https://ims-stage.test"},
                       {"identity.production", "https://ims.test"},
                       {"logUpload.development", "https://logs-dev.test"}};
  platform::SetPlatformSettingsForTesting(settings);
  EXPECT_EQ("https://ims-stage.test", ZelvoEndpointConfig(1).GetTeskServiceUrl());
  EXPECT_EQ("https://ims-stage.test", ZelvoEndpointConfig(2).GetTeskServiceUrl());
  EXPECT_EQ("https://ims.test", ZelvoEndpointConfig().GetTeskServiceUrl());
  EXPECT_EQ("https://logs-dev.test", ZelvoEndpointConfig(1).GetLogUploadServiceUrl());
  EXPECT_EQ("https://logs.zelvo.invalid", ZelvoEndpointConfig(5).GetLogUploadServiceUrl());
  // The number is used as given: 3 is not normalised to 1 and therefore has no addresses. The
  // paths do not depend on the environment and are still there.
  ZelvoEndpointConfig three(3);
  EXPECT_EQ("", three.GetTeskServiceUrl());
  EXPECT_EQ("", three.GetLogUploadServiceUrl());
  EXPECT_EQ("/trask/v1", three.GetLogUploadPath());
  EXPECT_EQ("/tesk/token/v1", three.GetTeskTokenPath());
  EXPECT_EQ("/tesk/profile/v1", three.GetTeskProfilePath());
  EXPECT_EQ("/tesk/invalidate_token/v1", three.GetTeskInvalidateTokenPath());
  EXPECT_EQ("/tesk/jumptoken/v1", three.GetTeskJumpTokenPath());
  EXPECT_EQ("/tesk/authorize/v1", three.GetTeskAuthorizePath());
  EXPECT_EQ("/tesk/logout/v1", three.GetTeskLogoutPath());
  platform::ResetPlatformSettingsForTesting();
}

}  // namespace
}  // namespace zelvo::kor::internal
