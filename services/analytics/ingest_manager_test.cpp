/*
 * Tests the ingest back end on three levels: the JSON of a single event, the manager's batching
 * and retries, and the free functions over the process-wide instance. The fixture gives its own
 * manager a test clock, a wrapped transport and the address of an emulated server, then checks the
 * requests that server recorded. Tests of the free functions use the shared instance instead, so a
 * test that initialises it also terminates it. Otherwise a running sender would be left for the
 * tests that expect none.
 */
#include "services/analytics/ingest_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include "services/analytics/analytics_service_fixture.h"
#include "services/analytics/ingest_api.h"
#include "services/analytics/ingest_event.h"

namespace AnalyticsFramework {
namespace {

using ::testing::ElementsAre;

constexpr char kWorkflowId[] = "{5A0C9E0B-2C5E-4E43-9C39-0F1D2E3A4B5C}";
// The same id as kWorkflowId with the outer braces cut off, as the events should carry it.
constexpr char kWorkflowIdText[] = "5A0C9E0B-2C5E-4E43-9C39-0F1D2E3A4B5C";
// The time the events are expected to carry when they are sent under the fixture's clock.
constexpr char kSendTime[] = "2024-03-05T13:07:09.042+00:00";

Json::Value Parse(const std::string& text) {
  Json::Value value;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  // A parse failure is recorded without ending the test, and the offending text is printed with
  // it.
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
  return value;
}

// The "event.guid" of each event of a posted batch.
std::vector<std::string> EventGuids(const std::string& body) {
  std::vector<std::string> guids;
  const Json::Value batch = Parse(body);
  for (const Json::Value& event : batch["events"]) {
    guids.push_back(event["data"]["event.guid"].asString());
  }
  return guids;
}

class IngestManagerTest : public analytics_test::AnalyticsServiceTest {
 protected:
  // The clock and the transport are set before initialize starts the sender thread, so that thread
  // does not begin with the real ones. setHost comes last because initialize sets the address from
  // the environment and would overwrite it.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(AnalyticsServiceTest::SetUp());
    manager_->setClock(clock_);
    manager_->setTransport(transport_);
    manager_->initialize(&logger_, 2, nullptr, nullptr);
    manager_->setHost(server_->BaseUrl());
  }

  // Creates an event with the given properties and returns its handle, which is also the
  // "event.guid" that appears in the posted JSON.
  std::string create(const std::vector<std::pair<std::string, std::string>>& properties = {}) {
    std::string handle;
    EXPECT_EQ(0, manager_->createEvent(handle, "ovinstaller-service", "vexolin"));
    for (const auto& [name, value] : properties) {
      EXPECT_EQ(0, manager_->addEventProperty(handle, name, value));
    }
    return handle;
  }

  std::vector<emulator::RecordedRequest> posted() const {
    return server_->requests().To(emulator::kIngestServicePath);
  }

  // Wraps the real connector transport, so requests do reach the emulated server while a test can
  // hold them at the gate.
  std::shared_ptr<analytics_test::TestTransport> transport_ =
      std::make_shared<analytics_test::TestTransport>(HTTPConnectorTransport());
  // Made directly and not through getInstance, so these tests do not share state with the
  // process-wide instance.
  std::shared_ptr<IngestManager> manager_ = std::make_shared<IngestManager>();
};

TEST_F(IngestManagerTest, QueuedEventsOfOneKeyGoInOnePost) {
  // With the gate closed the first post hangs in the transport, which lets the next three events
  // pile up in the queue. Without it the sender could post them one at a time and no batch would
  // form.
  transport_->gate.close();
  const std::string held = create();
  ASSERT_EQ(0, manager_->sendEvent("k", held, kSendModeQueued));
  // Makes sure the first event has left the queue before more are added; otherwise it could end up
  // in the same batch as k1 and k2.
  ASSERT_TRUE(transport_->gate.waitUntilHeld());
  const std::string k1 = create(), m1 = create(), k2 = create();
  ASSERT_EQ(0, manager_->sendEvent("k", k1, kSendModeQueued));
  ASSERT_EQ(0, manager_->sendEvent("m", m1, kSendModeQueued));
  ASSERT_EQ(0, manager_->sendEvent("k", k2, kSendModeQueued));
  transport_->gate.open();
  // What is queued is sent before the sender stops, so the recorded requests are complete from
  // here on.
  manager_->terminate();

  const auto requests = posted();
  ASSERT_EQ(3u, requests.size());
  EXPECT_THAT(EventGuids(requests[0].body), ElementsAre(held));
  // The queue held k1, m1, k2. The batch starts with the oldest event and takes along the later
  // one of the same key, so k2 overtakes m1 and the posts are k1 with k2, then m1.
  EXPECT_THAT(EventGuids(requests[1].body), ElementsAre(k1, k2));
  EXPECT_THAT(EventGuids(requests[2].body), ElementsAre(m1));
  for (const auto& [index, key] : {std::pair{1, "k"}, {2, "m"}}) {
    const emulator::RecordedRequest& request = requests[index];
    EXPECT_EQ("POST", request.method);
    EXPECT_EQ(std::string("/ingest/?api_key=") + key, request.target);
    EXPECT_EQ(key, request.Header("x-api-key"));
    EXPECT_EQ("application/json", request.Header("Content-Type"));
  }
}

TEST_F(IngestManagerTest, FillsTheDeviceAndSessionFromTheWorkflowIdOnlyWhenMissing) {
  writeBootstrapperId(kWorkflowId);
  const std::string bare = create();
  const std::string withDevice = create({{"event.device_guid", "dev"}});
  const std::string withBoth =
      create({{"event.device_guid", "dev"}, {"event.session_guid", "sess"}, {"a", "1"}});
  // Synchronous sends give one post per event, so requests[i] below belongs to the i-th handle.
  for (const std::string& handle : {bare, withDevice, withBoth}) {
    ASSERT_EQ(0, manager_->sendEvent("ovinstaller-service", handle, kSendModeSynchronous));
  }

  const auto requests = posted();
  ASSERT_EQ(3u, requests.size());
  struct Expected {
    const char* device;
    const char* session;
  };
  // In the order of the handles: both values filled in, only the session filled in, and neither.
  const Expected expected[] = {
      {kWorkflowIdText, kWorkflowIdText}, {"dev", kWorkflowIdText}, {"dev", "sess"}};
  for (size_t i = 0; i < 3; ++i) {
    const Json::Value event = Parse(requests[i].body)["events"][0];
    EXPECT_EQ(expected[i].device, event["data"]["event.device_guid"].asString()) << i;
    EXPECT_EQ(expected[i].session, event["data"]["event.session_guid"].asString()) << i;
    for (const char* stamp : {"event.dts_start", "event.dts_end"}) {
      EXPECT_EQ(kSendTime, event["data"][stamp].asString()) << i;
    }
    EXPECT_EQ(kSendTime, event["time"].asString());
    EXPECT_EQ("ovinstaller-service", event["project"].asString());
    EXPECT_EQ("vexolin", event["ingesttype"].asString());
    // The fixture initialises with environment 2, and only 1 is written as "STAGE".
    EXPECT_EQ("PROD", event["environment"].asString());
  }
  EXPECT_EQ("1", Parse(requests[2].body)["events"][0]["data"]["a"].asString());
}

TEST_F(IngestManagerTest, AServerErrorIsTriedTwiceASecondApart) {
  // The fault stays in place for both attempts, so the retry fails as well and its result is
  // returned.
  server_->faults().AddAlways(emulator::kIngestServicePath, emulator::Fault::Status(500));
  EXPECT_EQ(kAnalyticsFailure, manager_->sendEvent("k", create(), kSendModeSynchronous));
  EXPECT_EQ(2u, posted().size());
  // A single pause shows that the wait lies between the two attempts and that none follows the
  // second.
  EXPECT_THAT(clock_->pauses(), ElementsAre(std::chrono::milliseconds(1000)));
  EXPECT_TRUE(target_.Contains("Ingest: Event response not successful; trying once again..."));
  EXPECT_TRUE(target_.Contains("Ingest: Retrial also failed; Ignoring this event..."));
}

// The listed responses are served in order, one per attempt. 190 ends after one attempt with the
// proxy result, 5 followed by 0 succeeds on the second, and 2 twice returns the time-out after
// both.
TEST_F(IngestManagerTest, RetriesAsTheResultSays) {
  struct Case {
    std::deque<HTTPConnectorResponse> results;
    int expected;
    size_t attempts;
  };
  const Case cases[] = {
      {{190}, kAnalyticsProxyAuthRequired, 1},
      {{5, 0}, kAnalyticsSuccess, 2},
      {{2, 2}, kAnalyticsTimedOut, 2},
  };
  for (const Case& c : cases) {
    // A new transport per case starts its request list at zero, so the attempts of earlier cases
    // are not counted.
    auto scripted = std::make_shared<analytics_test::TestTransport>();
    scripted->script(c.results);
    manager_->setTransport(scripted);
    EXPECT_EQ(c.expected, manager_->sendEvent("k", create(), kSendModeSynchronous));
    EXPECT_EQ(c.attempts, scripted->requests().size()) << c.expected;
  }
}

TEST_F(IngestManagerTest, TheFunctionSetSendsQueuedEventsBeforeItEnds) {
  // Environment 1 goes to the shared instance here, which is why these events read "STAGE"
  // although the fixture's own manager uses 2.
  ASSERT_EQ(0, IngestInitialize(&logger_, 1, nullptr, nullptr));
  ASSERT_EQ(0, IngestSetHost(server_->BaseUrl().c_str()));
  std::vector<std::string> sent;
  for (const char* name : {"wur-launch", "wur-workflow-start"}) {
    std::string handle;
    ASSERT_EQ(0, IngestCreateEvent(&handle, "ovinstaller-service", "vexolin"));
    ASSERT_EQ(0, IngestAddEventProperty(handle.c_str(), "event.context_guid", name));
    ASSERT_EQ(0, IngestSendEvent("ovinstaller-service", handle.c_str(), kSendModeQueued));
    sent.push_back(handle);
  }
  ASSERT_EQ(0, IngestWaitForQueuedEvents(20));
  ASSERT_EQ(0, IngestTerminate());

  std::vector<std::string> received;
  // The two events may arrive in one post or in two, depending on how soon the sender takes the
  // first. The GUIDs are therefore gathered over all requests, and only their order is compared.
  for (const emulator::RecordedRequest& request : posted()) {
    const Json::Value batch = Parse(request.body);
    for (const Json::Value& event : batch["events"]) {
      received.push_back(event["data"]["event.guid"].asString());
      EXPECT_EQ("STAGE", event["environment"].asString());
    }
  }
  EXPECT_EQ(sent, received);
}

TEST(IngestEventTest, WritesTheEnvironmentAndLetsPropertiesReplaceTheFixedMembers) {
  // 0 stands for the values other than 1, which are all written as "PROD".
  for (const auto& [environment, name] : {std::pair{1, "STAGE"}, {2, "PROD"}, {0, "PROD"}}) {
    IngestEvent event("g", "p", "t", environment);
    std::string text;
    ASSERT_TRUE(event.toJSON(text));
    EXPECT_EQ(name, Parse(text)["events"][0]["environment"].asString()) << environment;
  }
  IngestEvent event("g", "p", "t", 2);
  event.setTime("T");
  // Replaces only the end time; the start time keeps the "T" from setTime.
  event.addProperty("event.dts_end", "mine");
  std::string text;
  ASSERT_TRUE(event.toJSON(text));
  EXPECT_EQ(std::string::npos, text.find('\n'));
  const Json::Value data = Parse(text)["events"][0]["data"];
  EXPECT_EQ("g", data["event.guid"].asString());
  EXPECT_EQ("T", data["event.dts_start"].asString());
  EXPECT_EQ("mine", data["event.dts_end"].asString());
}

TEST(IngestFunctionSetTest, RefusesMissingArguments) {
  std::string handle;
  EXPECT_EQ(kAnalyticsInvalidArgument, IngestCreateEvent(nullptr, "p", "t"));
  EXPECT_EQ(kAnalyticsInvalidArgument, IngestCreateEvent(&handle, nullptr, "t"));
  EXPECT_EQ(kAnalyticsInvalidArgument, IngestCreateEvent(&handle, "p", nullptr));
  EXPECT_EQ(kAnalyticsInvalidArgument, IngestCreateEvent(&handle, "p", ""));
  // The refused calls above must not have written to the handle.
  EXPECT_EQ("", handle);
  // Works without IngestInitialize, because creating an event and adding properties need no
  // sender.
  ASSERT_EQ(0, IngestCreateEvent(&handle, "p", "t"));
  EXPECT_EQ(kAnalyticsInvalidArgument, IngestAddEventProperty(nullptr, "a", "1"));
  EXPECT_EQ(kAnalyticsInvalidArgument, IngestAddEventProperty(handle.c_str(), nullptr, "1"));
  EXPECT_EQ(kAnalyticsInvalidArgument, IngestAddEventProperty(handle.c_str(), "a", nullptr));
  EXPECT_EQ(kAnalyticsInvalidArgument, IngestSendEvent(nullptr, handle.c_str(), 2));
  EXPECT_EQ(kAnalyticsInvalidArgument, IngestSendEvent("k", nullptr, 2));
  EXPECT_EQ(kAnalyticsInvalidArgument, IngestSetHost(nullptr));
  EXPECT_EQ(kAnalyticsInvalidArgument, IngestSetProxyCredentials("u", nullptr));
  EXPECT_EQ(0, IngestAddEventProperty(handle.c_str(), "a", "1"));
  // A handle that is present but unknown passes the argument check and is refused by the manager,
  // with a different code.
  EXPECT_EQ(kAnalyticsNoSuchEvent, IngestAddEventProperty("other", "a", "1"));
}

TEST(IngestFunctionSetTest, AQueuedEventWithoutASenderIsRefused) {
  std::string handle;
  // Before the back end is initialised.
  ASSERT_EQ(0, IngestCreateEvent(&handle, "p", "t"));
  // Only the sending fails: the event could be created, but no sender thread has been started to
  // take it from the queue.
  EXPECT_EQ(kAnalyticsFailure, IngestSendEvent("k", handle.c_str(), kSendModeQueued));
  // After it is terminated a fresh, uninitialised instance answers.
  ASSERT_EQ(0, IngestInitialize(nullptr, 2, nullptr, nullptr));
  // Keeping this pointer holds the old instance in memory, so the new one cannot be placed at the
  // same address and the comparison below means something.
  const std::shared_ptr<IngestManager> initialised = IngestManager::getInstance();
  ASSERT_EQ(0, IngestTerminate());
  EXPECT_NE(initialised, IngestManager::getInstance());
  ASSERT_EQ(0, IngestCreateEvent(&handle, "p", "t"));
  EXPECT_EQ(kAnalyticsFailure, IngestSendEvent("k", handle.c_str(), kSendModeQueued));
}

}  // namespace
}  // namespace AnalyticsFramework
