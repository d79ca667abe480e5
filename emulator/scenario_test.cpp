// Scenario files and the control route of a running emulator.

#include "emulator/scenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "emulator/services_test_fixture.h"

namespace emulator_test {
namespace {

using ::testing::HasSubstr;

// The text names some members and leaves others out, so the checks cover both sides: named values
// replace those of `base`, while the rest, such as the first name and the products, stay. The last
// checks hand the parsed faults to a FaultScript to see that their request ranges hold there.
TEST(ScenarioTest, NamesTheServicesAndFaultsOverTheDefaults) {
  const emulator::ServicesConfiguration base = emulator::DefaultServicesConfiguration();
  emulator::Scenario scenario;
  std::string error;
  ASSERT_TRUE(emulator::ParseScenario(R"({
      "interceptUrl": "https://landing.test",
      "tokenLifetimeMs": 5000,
      "clients": [{"id": "A", "secret": "s"}, {"id": "B"}],
      "account": {"email": "e@x.test", "password": "p", "organizations": []},
      "features": [{"id": "f", "state": "ENABLED", "data": {"version": "1"}}],
      "onboarding": {"cards": []},
      "signIns": [{"number": 2, "outcome": "type3"}],
      "faults": [
        {"path": "/tesk/token/v1", "request": 1, "count": 2, "status": 429,
         "headers": {"Retry-After": "30"}},
        {"path": "/hsmessaging/rest", "always": true, "wrongAcknowledgement": true},
        {"path": "/pkg/a.zip", "request": 3, "interrupt": "reset", "afterBytes": 10}
      ]})",
                                      base, scenario, error))
      << error;

  const emulator::ServicesConfiguration& services = scenario.services;
  EXPECT_EQ(services.interceptUrl, "https://landing.test");
  EXPECT_EQ(services.tokenLifetimeMs, 5000u);
  ASSERT_EQ(services.clients.size(), 2u);
  EXPECT_EQ(services.clients[0].secret, "s");
  // A client named without a secret gets a random one, never an empty one.
  EXPECT_GE(services.clients[1].secret.size(), 24u);
  EXPECT_EQ(services.account.email, "e@x.test");
  EXPECT_EQ(services.account.firstName, base.account.firstName);
  // An empty array counts as named: it replaces the default organisation instead of falling back
  // on it.
  EXPECT_TRUE(services.account.organizationIds.empty());
  EXPECT_EQ(services.products.size(), base.products.size());
  // The scenario gives "data" as an object but FeatureConfig holds text, so the parser writes it
  // back as JSON without spaces. The onboarding content goes the same way.
  EXPECT_EQ(services.features.at(0).data, R"({"version":"1"})");
  EXPECT_EQ(services.onboardingContent, R"({"cards":[]})");
  EXPECT_EQ(services.signIns.at(2).outcome, emulator::SignInOutcome::kType3);

  ASSERT_EQ(scenario.faults.size(), 3u);
  EXPECT_EQ(scenario.faults[0].count, 2u);
  EXPECT_EQ(scenario.faults[0].fault.status, 429);
  EXPECT_TRUE(scenario.faults[1].always);
  EXPECT_THAT(scenario.faults[1].fault.body, HasSubstr("00000000-0000-0000-0000-000000000000"));
  EXPECT_EQ(scenario.faults[2].fault.interruption, emulator::Interruption::kReset);
  EXPECT_EQ(scenario.faults[2].fault.interruptAfterBytes, 10u);

  // Request 1 with count 2 covers requests 1 and 2, so number 2 finds a fault and number 3 none.
  // The "always" fault has no range and is still found at 40.
  emulator::FaultScript script;
  emulator::AddFaults(scenario.faults, script);
  EXPECT_TRUE(script.Find("/tesk/token/v1", 2));
  EXPECT_FALSE(script.Find("/tesk/token/v1", 3));
  EXPECT_TRUE(script.Find("/hsmessaging/rest", 40));
}

// Each text is paired with a piece of the message it must give. Places carry an index only inside
// an array: a fault in a list is "faults[0].path", a lone object "faults.status".
TEST(ScenarioTest, MistakesAreNamedByTheirPlace) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"{", "not JSON"},
      {R"({"fault": []})", "unknown member \"fault\""},
      {R"({"faults": [{"path": "/a", "request": 1, "stauts": 500}]})",
       "faults[0] has an unknown member \"stauts\""},
      {R"({"faults": {"path": "/a", "request": 1, "status": 700}})", "faults.status"},
      {R"({"faults": [{"path": "a", "request": 1}]})", "faults[0].path"},
      {R"({"faults": [{"path": "/a", "request": 1, "always": true}]})", "either"},
      {R"({"faults": [{"path": "/a"}]})", "either"},
      {R"({"faults": [{"path": "/a", "request": 1, "interrupt": "explode"}]})", "interrupt"},
      {R"({"faults": [{"path": "/a", "request": -1}]})", "faults[0].request"},
      {R"({"tokenLifetimeMs": "5"})", "scenario.tokenLifetimeMs"},
      {R"({"account": {"email": ""}})", "account.email"},
      {R"({"clients": {"id": "A"}})", "clients is not an array"},
      {R"({"clients": [{"secret": "s"}]})", "clients[0].id"},
      {R"({"signIns": [{"number": 1, "outcome": "maybe"}]})", "signIns[0].outcome"},
      {R"({"products": [{"sapCode": "X"}]})", "products[0] needs a sapCode and a version"},
  };
  // The scenario and error are new for each text, so a message left by one case cannot satisfy the
  // next.
  for (const auto& c : cases) {
    emulator::Scenario scenario;
    std::string error;
    EXPECT_FALSE(emulator::ParseScenario(c.text, emulator::DefaultServicesConfiguration(),
                                         scenario, error))
        << c.text;
    EXPECT_THAT(error, HasSubstr(c.error)) << c.text;
  }
}

class ControlRouteTest : public ServicesTest {
 protected:
  void SetUp() override {
    // Makes the root folder, which the second start needs too, and starts an emulator without the
    // control route; the Start below replaces that one.
    ServicesTest::SetUp();
    Start(emulator::DefaultServicesConfiguration(), {}, true);
  }
  // The result starts with "/", which makes Send put the running emulator's base URL before it.
  static std::string Call(const char* call) { return std::string(emulator::kControlPrefix) + call; }
};

TEST_F(ControlRouteTest, TestAddsFaultsAndSignInsAndReadsTheLogAndConfiguration) {
  EXPECT_EQ(Post(Call("/faults"),
                 R"({"path": "/tesk/token/v1", "request": 1, "status": 503, "body": "down"})")
                .status,
            204);
  EXPECT_EQ(Post(Call("/sign-ins"), R"({"number": 1, "outcome": "error", "error": "x"})").status,
            204);
  EXPECT_EQ(Post(Call("/faults"), R"({"path": "/a"})").status, 400);

  const Json::Value configuration = JsonBody(Get(Call("/configuration")));
  EXPECT_EQ(configuration["account"]["password"].asString(), config().account.password);
  EXPECT_EQ(configuration["clients"][0]["secret"].asString(), Secret());

  // This is the first request to the token path, so the scripted fault answers it and the made-up
  // token "t" does not matter.
  const CurlReply down = DeviceGrant("t");
  EXPECT_EQ(down.status, 503);
  EXPECT_EQ(down.body, "down");
  // The password is right; the script for sign-in 1 turns the usual "?device_token=" redirect into
  // the error one.
  EXPECT_EQ(ReplyHeader(SubmitSignIn(OpenSignIn(), config().account.password), "Location"),
            Intercept() + "?error=x");

  // The query value is percent-encoded, %2F for "/". The sign-in above went to the authorize path,
  // so the filter leaves one entry; a request answered by a fault is logged and numbered too.
  const Json::Value log = JsonBody(Get(Call("/requests?path=%2Ftesk%2Ftoken%2Fv1")));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["number"].asUInt64(), 1u);
  EXPECT_THAT(log[0]["body"].asString(), HasSubstr("grant_type=device"));
  // The control route's own calls stay out of the log.
  for (const emulator::RecordedRequest& request : emulator_->server().requests().All()) {
    EXPECT_FALSE(request.path.starts_with(emulator::kControlPrefix)) << request.path;
  }

  EXPECT_EQ(Send({.method = "DELETE", .url = Call("/faults")}).status, 204);
  // The token service itself answers now, with 400, since "t" is no token it issued.
  EXPECT_EQ(DeviceGrant("t").status, 400);
}

// The fixture's own Start leaves `control` false, so nothing is mounted at the prefix; the path
// falls to the CDN of the empty root folder, which answers 404.
TEST_F(ServicesTest, ControlRouteIsOnlyThereWhenAskedFor) {
  EXPECT_EQ(Get(std::string(emulator::kControlPrefix) + "/configuration").status, 404);
}

}  // namespace
}  // namespace emulator_test
