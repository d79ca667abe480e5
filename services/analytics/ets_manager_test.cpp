/*
 * Drives the event-tracking back end against an emulated service and reads back the requests it
 * received. The fixture gives each test its own manager, pointed at the emulator and holding one
 * descriptor; events are built by create and sent synchronously, so the posted XML can be read as
 * soon as sendEvent returns. Two further groups need no fixture: the address table, and the
 * argument checks of the ETS function set. The last test goes through that function set instead of
 * a manager, and so through the queue, which must be waited for before the back end is terminated.
 */
#include "services/analytics/ets_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/xml/xml_parser.h"
#include "services/analytics/analytics_service_fixture.h"
#include "services/analytics/ets_api.h"

namespace AnalyticsFramework {
namespace {

using ::testing::ElementsAre;

// Written to disk as the bootstrapper's id, then expected back as the wurWorkflowID that the
// manager adds to an event lacking one.
constexpr char kWorkflowId[] = "{5A0C9E0B-2C5E-4E43-9C39-0F1D2E3A4B5C}";
// What the fixture's clock reads. The event's eventDts, TimeStamp and event.dts_end are all
// compared with it, which works only while that clock stands still between creating and sending.
constexpr char kSendTime[] = "2024-03-05T13:07:09.042+00:00";

class ETSManagerTest : public analytics_test::AnalyticsServiceTest {
 protected:
  // The base set-up comes first because the clock and the server used below are its work; if it
  // fails fatally, the macro returns before they are touched.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(AnalyticsServiceTest::SetUp());
    manager_->setClock(clock_);
    manager_->initialize(&logger_, 7, nullptr, nullptr);
    // Environment 7 resolves to the production host, so the host is replaced before anything is
    // sent. The environment's path stays, which is why requests are later expected at
    // /hsmessaging/rest.
    manager_->setHost(server_->BaseUrl());
    ASSERT_EQ(0,
              manager_->createClientAppDescriptor(descriptor_, "zovc_client", "2.3.0.17", "zovc"));
  }

  // Makes an event with fixed codes and adds the properties in the order given, which the tests
  // rely on when they compare parameter order. An empty userGuid stands for an event without a
  // user.
  std::string create(const std::vector<std::pair<std::string, std::string>>& properties,
                     std::string userGuid = "") {
    std::string handle;
    ETSEventFields fields;
    fields.eventCode = "CODE1";
    fields.eventSubCode = "SUB1";
    fields.userGuid = std::move(userGuid);
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function returning
    // void.
    EXPECT_EQ(0, manager_->createEvent(handle, std::move(fields)));
    for (const auto& [name, value] : properties) {
      EXPECT_EQ(0, manager_->addEventProperty(handle, name, value));
    }
    return handle;
  }

  std::vector<emulator::RecordedRequest> posted() const { return postedToEventTracking(); }

  // Built directly instead of through getInstance, so descriptors and the host setting do not
  // carry over from one test to the next.
  std::shared_ptr<ETSManager> manager_ = std::make_shared<ETSManager>();
  std::string descriptor_;
};

// The caller's parameters lead, then come those the manager adds when sending. With no user given,
// neither the userGuid element nor the event.user_guid parameter appears.
TEST_F(ETSManagerTest, PostsTheEventWithItsFieldsAndParametersInOrder) {
  writeBootstrapperId(kWorkflowId);
  const std::string handle = create({{"a", "1"}, {"b", "2"}});
  ASSERT_EQ(0, manager_->sendEvent(descriptor_, handle, kSendModeSynchronous));

  const auto requests = posted();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("text/xml", requests[0].Header("Content-Type"));
  EXPECT_EQ("/hsmessaging/rest", requests[0].target);
  analytics_test::PostedETSEvent event(requests[0].body);
  EXPECT_THAT(event.childNames(), ElementsAre("eventGuid", "eventDts", "eventCode", "eventSubCode",
                                              "eventSource", "eventParamData"));
  EXPECT_EQ(handle, event.value("/eventGuid"));
  EXPECT_EQ(kSendTime, event.value("/eventDts"));
  EXPECT_EQ("CODE1", event.value("/eventCode"));
  EXPECT_EQ("SUB1", event.value("/eventSubCode"));
  EXPECT_EQ("zovc.zovc_client.2.3.0.17", event.value("/eventSource"));
  EXPECT_THAT(event.values("/eventParamData/eventParam/@name"),
              ElementsAre("a", "b", "TimeStamp", "wurWorkflowID", "event.guid", "event.dts_end"));
  EXPECT_THAT(event.values("/eventParamData/eventParam"),
              ElementsAre("1", "2", kSendTime, kWorkflowId, handle, kSendTime));
  EXPECT_TRUE(target_.Contains("ETS: Events sent successfully. Response Guid Matched"));
}

// An event that already has a wurWorkflowID keeps it, in its own place, and gets no second one.
// The URL and the markup hold characters special to XML, so equal values after parsing show that
// they were escaped in the body.
TEST_F(ETSManagerTest, KeepsItsOwnWorkflowIdAndNamesTheUser) {
  const std::string handle = create(
      {{"wurWorkflowID", "mine"}, {"url", "https://a/?x=1&y=2"}, {"error", "<b>&</b>"}}, "user-1");
  ASSERT_EQ(0, manager_->sendEvent(descriptor_, handle, kSendModeSynchronous));

  ASSERT_EQ(1u, posted().size());
  analytics_test::PostedETSEvent event(posted()[0].body);
  EXPECT_THAT(event.childNames(), ElementsAre("eventGuid", "eventDts", "eventCode", "eventSubCode",
                                              "eventSource", "userGuid", "eventParamData"));
  EXPECT_EQ("user-1", event.value("/userGuid"));
  EXPECT_THAT(event.values("/eventParamData/eventParam/@name"),
              ElementsAre("wurWorkflowID", "url", "error", "TimeStamp", "event.guid",
                          "event.dts_end", "event.user_guid"));
  EXPECT_THAT(event.values("/eventParamData/eventParam"),
              ElementsAre("mine", "https://a/?x=1&y=2", "<b>&</b>", kSendTime, handle, kSendTime,
                          "user-1"));
}

TEST_F(ETSManagerTest, AnUnacknowledgedEventIsPostedOnceMore) {
  // The reply is a success that acknowledges a different GUID, so it does not count for this
  // event. As the fault applies to every request, the second attempt fares the same and exactly
  // two posts result.
  server_->faults().AddAlways(
      emulator::kEventTrackingServicePath,
      emulator::Fault::Status(200, {}, "<EventList><EventAck eventGuid=\"other\"/></EventList>"));
  // Giving up on an unacknowledged event still returns 0; only a request that fails changes the
  // result.
  EXPECT_EQ(0, manager_->sendEvent(descriptor_, create({}), kSendModeSynchronous));
  ASSERT_EQ(2u, posted().size());
  // Equal bodies mean the second post repeats the same GUID and times instead of building the
  // event anew.
  EXPECT_EQ(posted()[0].body, posted()[1].body);
  EXPECT_THAT(clock_->pauses(), ElementsAre(std::chrono::milliseconds(1000)));
  EXPECT_TRUE(target_.Contains(
      "ETS: Events sent successfully but response didn't come; trying once again..."));
  EXPECT_TRUE(target_.Contains("ETS: Retrial also failed; Ignoring this event..."));
}

// Only a missing acknowledgement leads to a second post. A 503 is reported to the caller at once,
// with one request made and no pause taken.
TEST_F(ETSManagerTest, AFailedRequestIsNotRetried) {
  server_->faults().AddAlways(emulator::kEventTrackingServicePath, emulator::Fault::Status(503));
  EXPECT_EQ(kAnalyticsFailure, manager_->sendEvent(descriptor_, create({}), kSendModeSynchronous));
  EXPECT_EQ(1u, posted().size());
  EXPECT_TRUE(clock_->pauses().empty());
}

// The descriptor is looked up before any request is made, so an unknown one costs no traffic.
TEST_F(ETSManagerTest, AnUnknownDescriptorSendsNothing) {
  EXPECT_EQ(kAnalyticsNoSuchDescriptor,
            manager_->sendEvent("not-a-descriptor", create({}), kSendModeSynchronous));
  EXPECT_TRUE(posted().empty());
}

// Covers both sides of the numbered range: 0, 7 and 99 all fall through to production.
// Environments 3 and 5 share a host with 2 and 4 and differ from them only in the query.
TEST(ETSAddressTest, FollowsTheEnvironmentNumber) {
  struct Case {
    unsigned environment;
    const char* baseUrl;
    const char* path;
  };
  const Case cases[] = {
      {0, "https://ets.zelvo.invalid", "/hsmessaging/rest"},
      {1, "https://ets-dev.zelvo.invalid", "/hsmessaging/rest"},
      {2, "https://ets-qa.zelvo.invalid", "/hsmessaging/rest"},
      {3, "https://ets-qa.zelvo.invalid", "/hsmessaging/rest?env=qa2"},
      {4, "https://ets-stage.zelvo.invalid", "/hsmessaging/rest"},
      {5, "https://ets-stage.zelvo.invalid", "/hsmessaging/rest?env=PR-Prod"},
      {6, "https://ets-stage.zelvo.invalid", "/hsmessaging/rest"},
      {7, "https://ets.zelvo.invalid", "/hsmessaging/rest"},
      {99, "https://ets.zelvo.invalid", "/hsmessaging/rest"},
  };
  for (const Case& c : cases) {
    const ETSAddress address = ETSAddressForEnvironment(c.environment);
    // The address member is a std::string, so this compares characters and not pointers.
    EXPECT_EQ(c.baseUrl, address.baseUrl) << c.environment;
    EXPECT_EQ(c.path, address.path) << c.environment;
  }
}

// An empty sub-code is refused just as an empty code is, so a caller without one must pass a
// placeholder.
TEST(ETSFunctionSetTest, RefusesMissingArguments) {
  std::string handle;
  EXPECT_EQ(kAnalyticsInvalidArgument,
            ETSCreateEvent(&handle, "C", "", nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(kAnalyticsInvalidArgument,
            ETSCreateEvent(&handle, "", "S", nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(kAnalyticsInvalidArgument,
            ETSCreateEvent(nullptr, "C", "S", nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(kAnalyticsInvalidArgument, ETSCreateClientAppDescriptor(&handle, "n", nullptr, "p"));
  EXPECT_EQ(kAnalyticsInvalidArgument, ETSSendEvent(nullptr, "h", 2));
  EXPECT_EQ(kAnalyticsInvalidArgument, ETSAddEventProperty("h", "a", nullptr));
  EXPECT_EQ(kAnalyticsInvalidArgument, ETSSetProxyCredentials(nullptr, "p"));
  // None of the refused calls wrote to the handle.
  EXPECT_EQ("", handle);
  // The four trailing arguments may be null, which shows that the refusals above came from the
  // codes and the handle. Creating an event needs no ETSInitialize either.
  EXPECT_EQ(0, ETSCreateEvent(&handle, "C", "S", nullptr, nullptr, nullptr, nullptr));
}

TEST_F(ETSManagerTest, TheFunctionSetSendsQueuedEventsBeforeItEnds) {
  writeBootstrapperId(kWorkflowId);
  ASSERT_EQ(0, ETSInitialize(&logger_, 7, nullptr, nullptr));
  ASSERT_EQ(0, ETSSetHost(server_->BaseUrl().c_str()));
  std::string descriptor, first, second;
  ASSERT_EQ(0, ETSCreateClientAppDescriptor(&descriptor, "zovc_client", "2.3.0.17", "zovc"));
  ASSERT_EQ(0,
            ETSCreateEvent(&first, "CODE1", "NULL_SUB_CODE", nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(0, ETSAddEventProperty(first.c_str(), "eventType", "wur-launch"));
  ASSERT_EQ(0,
            ETSCreateEvent(&second, "CODE2", "NULL_SUB_CODE", nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(0, ETSSendEvent(descriptor.c_str(), first.c_str(), kSendModeQueued));
  ASSERT_EQ(0, ETSSendEvent(descriptor.c_str(), second.c_str(), kSendModeQueued));
  // The wait must come before the termination: it lets the sender post both events, and its 0
  // makes it valid to expect them below.
  ASSERT_EQ(0, ETSWaitForQueuedEvents(20));
  ASSERT_EQ(0, ETSTerminate());

  const auto requests = posted();
  ASSERT_EQ(2u, requests.size());
  // The first request holds the first event sent, so the queue keeps the order of the calls.
  EXPECT_EQ(first, analytics_test::PostedETSEvent(requests[0].body).value("/eventGuid"));
  EXPECT_EQ("wur-launch",
            analytics_test::PostedETSEvent(requests[0].body).value("/eventParamData/eventParam[@name='eventType']"));
  EXPECT_EQ(second, analytics_test::PostedETSEvent(requests[1].body).value("/eventGuid"));
  EXPECT_TRUE(target_.Contains("ETS: Events sent successfully. Response Guid Matched"));
  // Once ended, a new instance has no sender.
  std::string late;
  ASSERT_EQ(0, ETSCreateEvent(&late, "C", "S", nullptr, nullptr, nullptr, nullptr));
  // The result is the general failure, not the one for an unknown descriptor, although the
  // descriptor was made by the instance that has ended.
  EXPECT_EQ(kAnalyticsFailure, ETSSendEvent(descriptor.c_str(), late.c_str(), kSendModeQueued));
}

}  // namespace
}  // namespace AnalyticsFramework
