// The installer's two analytics back ends against the emulator: what they send is recorded, and
// a wrong acknowledgement scripted in a scenario makes the event-tracking sender try again.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "emulator/scenario.h"
#include "emulator/services_test_fixture.h"
#include "foundation/logging/logger.h"
#include "services/analytics/analytics_test_support.h"
#include "services/analytics/ets_manager.h"
#include "services/analytics/ingest_manager.h"
#include "tests/support/test_host.h"

namespace emulator_test {
namespace {

class AnalyticsClientsTest : public ServicesTest {
 protected:
  // Scripts faults as a scenario file would.
  void AddScenarioFaults(const std::string& json) {
    Json::Value value;
    ASSERT_TRUE(emulator::ParseJson(json, value));
    std::vector<emulator::ScriptedFault> faults;
    std::string error;
    ASSERT_TRUE(emulator::ParseFaults(value, faults, error)) << error;
    emulator::AddFaults(faults, emulator_->server().faults());
  }

  // Sends one event through the event-tracking back end; the event's GUID.
  std::string SendTrackedEvent() {
    AnalyticsFramework::ETSManager manager;
    manager.setClock(clock_);
    manager.initialize(&logger_, 7, nullptr, nullptr);
    manager.setHost(emulator_->BaseUrl());
    std::string descriptor, handle;
    EXPECT_EQ(0, manager.createClientAppDescriptor(descriptor, "zovc_client", "2.3.0.17", "zovc"));
    AnalyticsFramework::ETSEventFields fields;
    fields.eventCode = "CODE1";
    fields.eventSubCode = "SUB1";
    EXPECT_EQ(0, manager.createEvent(handle, std::move(fields)));
    EXPECT_EQ(0, manager.sendEvent(descriptor, handle, AnalyticsFramework::kSendModeSynchronous));
    return handle;
  }

  file_test::ScopedTestHost host_;
  analytics_test::ScopedTimeZone zone_{"UTC"};
  std::shared_ptr<analytics_test::FakeClock> clock_ =
      std::make_shared<analytics_test::FakeClock>();
  tarvo::Logger logger_{"AnalyticsClientsTest"};
};

TEST_F(AnalyticsClientsTest, IngestEventsOfTheBackEndAreRecorded) {
  AnalyticsFramework::IngestManager manager;
  manager.setClock(clock_);
  manager.initialize(&logger_, 2, nullptr, nullptr);
  manager.setHost(emulator_->BaseUrl());
  std::string handle;
  ASSERT_EQ(0, manager.createEvent(handle, "ovinstaller-service", "vexolin"));
  ASSERT_EQ(0, manager.addEventProperty(handle, "event.workflow", "install"));

  ASSERT_EQ(0, manager.sendEvent("key", handle, AnalyticsFramework::kSendModeSynchronous));

  const std::vector<Json::Value> events = emulator_->records().ingestEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["data"]["event.guid"].asString(), handle);
  EXPECT_EQ(events[0]["data"]["event.workflow"].asString(), "install");
}

TEST_F(AnalyticsClientsTest, TrackedEventIsAcknowledgedOrSentAgainOnAWrongAcknowledgement) {
  const std::string acknowledged = SendTrackedEvent();
  AddScenarioFaults(R"({"path": "/hsmessaging/rest", "always": true,
                        "wrongAcknowledgement": true})");
  const std::string refused = SendTrackedEvent();

  std::vector<std::string> guids;
  for (const emulator::TrackedEvent& event : emulator_->records().trackedEvents()) {
    guids.push_back(event.guid);
  }
  // A fault replaces the answer after the service has recorded the event: both tries count.
  EXPECT_THAT(guids, ::testing::ElementsAre(acknowledged, refused, refused));
  EXPECT_EQ(emulator_->server().requests().CountTo(emulator::kEventTrackingServicePath), 3u);
}

}  // namespace
}  // namespace emulator_test
