// A short workflow run whose events go through both real wrappers and back ends to the
// services emulator, with fakes for everything else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "installer/workflow/workflow_types.h"
#include "services/analytics/wrapper_test_fixture.h"

namespace services {
namespace {

using ::testing::ElementsAre;

// Drives the workflow one state at a time, without a user interface.
class AnalyticsWorkflowTest : public analytics_test::WrapperTest {
 protected:
  // The UI action is reset before each run, so that a step doesn't act on one left by the step
  // before it.
  void Step(int32_t state) {
    workflow().setCurrentState(state);
    workflow().setCurrentUIAction(UI_ACTION_NONE);
    workflow().executeCurrentState();
  }
};

// Both services see the same four steps, but their lists differ: the first two events reach both,
// the carousel event only event tracking, and the login and PII events only Ingest.
TEST_F(AnalyticsWorkflowTest, TheSignInAndMainScreenStepsReportThroughBothServices) {
  neighbours_.userProfile->signedIn = true;
  context_->isAdmin = false;
  ingest().initialize(false);
  Step(SHOW_WELCOME_SCREEN);
  EXPECT_EQ(SHOWING_WELCOME_SCREEN, workflow().getCurrentState());
  Step(START_SIGNIN_WORKFLOW);
  Step(SHOW_GDPR_SCREEN);
  Step(SHOW_MAIN_SCREEN);
  // The teardown drains both senders.
  ApplicationContext::destroyInstance();

  // The requests are read after the instance is destroyed, because only then has everything queued
  // been posted.
  std::vector<std::string> etsNames;
  for (const auto& request : postedToEventTracking()) {
    const analytics_test::ETSEventRecord event = analytics_test::ReadETSEvent(request.body);
    etsNames.push_back(event["eventType"]);
    EXPECT_EQ("session-1", event["wurSessionID"]);
  }
  EXPECT_THAT(etsNames,
              ElementsAre("wur-already-signed-in", "wur-welcome", "wur-carousel-load-start"));

  // A post to Ingest can carry several events, so the names are gathered across the batches and
  // the check doesn't depend on how the sender grouped them.
  std::vector<std::string> ingestNames;
  for (const auto& request : postedToIngest()) {
    Json::Value batch;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(request.body.data(), request.body.data() + request.body.size(),
                              &batch, &errors));
    for (const Json::Value& event : batch["events"]) {
      const Json::Value& data = event["data"];
      // An event without a context GUID gets an empty first part, which is why two expected names
      // begin with a slash.
      ingestNames.push_back(data.get("event.context_guid", "").asString() + "/" +
                            data["event.subtype"].asString());
      EXPECT_EQ(kBootstrapperId, data["event.device_guid"].asString());
    }
  }
  EXPECT_THAT(ingestNames,
              ElementsAre("wur-already-signed-in/signed-on-device", "wur-welcome/welcome-page",
                          "/user-login", "/pii-accepted-on-device"));
}

}  // namespace
}  // namespace services
