/*
 * Drives the manager through a back end that records batches instead of posting them, and through
 * a scripted transport for the HTTP mapping and request tests. The queue tests share one pattern:
 * close the gate, queue an event and wait until the sender is stuck in sendEvents with it, then
 * queue more. That fixes the queue's content before the gate opens, so batch order does not depend
 * on thread timing. The gate must be opened before terminate is expected to return, since
 * terminate joins the held thread.
 */
#include "services/analytics/analytics_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "foundation/logging/logger.h"
#include "services/analytics/analytics_test_support.h"
#include "tests/support/recording_log_target.h"

namespace AnalyticsFramework {
namespace {

using analytics_test::kPatience;
using analytics_test::SendGate;
using analytics_test::TestTransport;
using ::testing::ElementsAre;

// A back end that records the batches it is given, by the events' GUIDs.
class RecordingManager : public AnalyticsManager {
 public:
  explicit RecordingManager(bool batchMode) : AnalyticsManager(batchMode) {}
  // Stops the sender while this class's sendEvents, gate and batch list still exist; the base
  // destructor would run after they are gone.
  ~RecordingManager() override { terminate(); }

  using AnalyticsManager::setAddress;
  using AnalyticsManager::setLogger;
  using AnalyticsManager::startProcessor;

  std::string create(const std::string& guid) {
    insertEvent(std::make_unique<AnalyticsEvent>(guid));
    return guid;
  }

  int sendEvents(const std::vector<AnalyticsData*>& batch) override {
    // Passed before the batch is recorded and before the mutex is taken, so a held batch is not
    // yet in batches() and reading batches() does not block.
    gate.pass();
    std::vector<std::string> guids;
    // The GUIDs are copied because the records remain the caller's and may be destroyed after the
    // call.
    for (const AnalyticsData* record : batch) guids.push_back(record->event->guid());
    std::lock_guard lock(mutex_);
    batches_.push_back(guids);
    return kAnalyticsSuccess;
  }

  std::vector<std::vector<std::string>> batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
  }

  SendGate gate;

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> batches_;
};

class AnalyticsManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_));
  }
  // The registry was given the address of target_, so it is removed before the fixture is
  // destroyed.
  void TearDown() override { tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_); }

  // Queues the first event and waits until the sender holds it at the closed gate.
  void HoldSender(RecordingManager& manager, const std::string& key) {
    // Closed before the event is queued; otherwise the sender could run straight through and the
    // wait below would time out.
    manager.gate.close();
    ASSERT_EQ(kAnalyticsSuccess, manager.sendEvent(key, manager.create("held"), kSendModeQueued));
    ASSERT_TRUE(manager.gate.waitUntilHeld());
  }

  // Queues a1 with key A, b1 with B and a2 with A.
  void QueueABA(RecordingManager& manager) {
    // The first element spells out std::pair so that the type of the whole list can be deduced;
    // the others then convert to it.
    for (const auto& [key, guid] : {std::pair{"A", "a1"}, {"B", "b1"}, {"A", "a2"}}) {
      ASSERT_EQ(kAnalyticsSuccess, manager.sendEvent(key, manager.create(guid), kSendModeQueued));
    }
  }

  testing_support::RecordingLogTarget target_{"AnalyticsTest"};
  tarvo::Logger logger_{"AnalyticsTest"};
};

TEST_F(AnalyticsManagerTest, MapsTheHTTPClientResults) {
  RecordingManager manager(false);
  auto transport = std::make_shared<TestTransport>();
  manager.setTransport(transport);
  struct Case {
    HTTPConnectorResponse http;
    int expected;
  };
  // 0, 2 and 190 have results of their own. The rest fall to the default -1, including 191, right
  // beside the proxy code, and 500.
  const Case cases[] = {{0, 0}, {2, -5}, {190, -9}, {191, -1}, {500, -1}, {5, -1}, {4, -1}};
  for (const Case& c : cases) {
    transport->script({c.http});
    std::string reply;
    EXPECT_EQ(c.expected, manager.sendHTTPRequest(reply, "body", {}, {})) << c.http;
  }
}

TEST_F(AnalyticsManagerTest, PostsToItsAddressWithEncodedQueryAndProxyCredentials) {
  RecordingManager manager(false);
  auto transport = std::make_shared<TestTransport>();
  manager.setTransport(transport);
  manager.setAddress("http://127.0.0.1:9", "/ingest/");
  manager.setProxyCredentials("user", "secret");
  // The null user name keeps "user" while the password is replaced, which the last two
  // expectations check.
  manager.setProxyCredentials(nullptr, "changed");
  transport->script({0}, "the reply");

  std::string reply;
  ASSERT_EQ(0, manager.sendHTTPRequest(reply, "{}", {{"api_key", "a&b c"}},
                                       {{"Content-Type", "application/json"}}));
  EXPECT_EQ("the reply", reply);
  ASSERT_EQ(1u, transport->requests().size());
  const HTTPConnectorRequest request = transport->requests()[0];
  EXPECT_EQ("http://127.0.0.1:9", request.host);
  // The path set by setAddress has the query appended, with the ampersand and the space of the
  // value encoded.
  EXPECT_EQ("/ingest/?api_key=a%26b%20c", request.path);
  EXPECT_EQ("POST", request.method);
  EXPECT_EQ("{}", request.body);
  EXPECT_EQ(30, request.timeout);
  EXPECT_EQ((HTTPHeaderMap{{"Content-Type", "application/json"}}), request.headers);
  EXPECT_EQ("user", transport->proxies()[0].userName);
  EXPECT_EQ("changed", transport->proxies()[0].password);
}

TEST_F(AnalyticsManagerTest, AnUnknownHandleIsRefused) {
  RecordingManager manager(false);
  manager.setLogger(&logger_);
  EXPECT_EQ(kAnalyticsNoSuchEvent, manager.addEventProperty("nope", "a", "1"));
  EXPECT_EQ(kAnalyticsNoSuchEvent, manager.sendEvent("key", "nope", kSendModeSynchronous));
  EXPECT_EQ(kAnalyticsInvalidArgument, manager.sendEvent("key", "", kSendModeSynchronous));
  EXPECT_TRUE(target_.Contains("There is no event with eventguid 'nope'"));
  EXPECT_TRUE(target_.Contains("Invalid Event to be send. There is no event with GUID: 'nope'"));
}

TEST_F(AnalyticsManagerTest, ASentEventLeavesTheTable) {
  RecordingManager manager(false);
  const std::string handle = manager.create("g1");
  ASSERT_EQ(0, manager.addEventProperty(handle, "a", "1"));
  ASSERT_EQ(0, manager.sendEvent("key", handle, kSendModeSynchronous));
  EXPECT_THAT(manager.batches(), ElementsAre(ElementsAre("g1")));
  // The handle is dead after the send, so both adding a property and sending again report an
  // unknown event.
  EXPECT_EQ(kAnalyticsNoSuchEvent, manager.addEventProperty(handle, "b", "2"));
  EXPECT_EQ(kAnalyticsNoSuchEvent, manager.sendEvent("key", handle, kSendModeSynchronous));
}

TEST_F(AnalyticsManagerTest, WithoutASenderAQueuedEventIsRefusedAndDropped) {
  RecordingManager manager(true);
  manager.setLogger(&logger_);
  // Before the sender is started and after it has stopped.
  EXPECT_EQ(kAnalyticsFailure, manager.sendEvent("key", manager.create("early"), kSendModeQueued));
  manager.startProcessor();
  manager.terminate();
  EXPECT_EQ(kAnalyticsFailure, manager.sendEvent("key", manager.create("late"), kSendModeQueued));
  EXPECT_TRUE(target_.Contains(
      "Thread is not live or event is not created. So event will NOT not be sent"));
  EXPECT_TRUE(manager.batches().empty());
  // The refused send had already taken the event out of the table and did not put it back, so even
  // a synchronous send cannot find it.
  EXPECT_EQ(kAnalyticsNoSuchEvent, manager.sendEvent("key", "late", kSendModeSynchronous));
}

TEST_F(AnalyticsManagerTest, BatchModeSendsEveryQueuedEventOfTheFirstKeyTogether) {
  RecordingManager manager(true);
  manager.startProcessor();
  // The helpers' ASSERT macros only return from the helper itself; this wrapper makes such a
  // failure end the test too.
  ASSERT_NO_FATAL_FAILURE(HoldSender(manager, "A"));
  ASSERT_NO_FATAL_FAILURE(QueueABA(manager));
  manager.gate.open();
  manager.terminate();
  // "held" had left the queue alone. Of the remaining a1(A), b1(B), a2(A), the first key is A, so
  // a1 and a2 go together, a2 overtaking b1, and b1 follows.
  EXPECT_THAT(manager.batches(),
              ElementsAre(ElementsAre("held"), ElementsAre("a1", "a2"), ElementsAre("b1")));
}

TEST_F(AnalyticsManagerTest, WithoutBatchModeEventsGoOneByOneInQueueOrder) {
  RecordingManager manager(false);
  manager.setLogger(&logger_);
  manager.startProcessor();
  ASSERT_NO_FATAL_FAILURE(HoldSender(manager, "A"));
  ASSERT_NO_FATAL_FAILURE(QueueABA(manager));
  manager.gate.open();
  manager.terminate();
  // The same queue as in the batch test, but the keys play no part: each event is its own batch
  // and a2 stays behind b1.
  EXPECT_THAT(manager.batches(), ElementsAre(ElementsAre("held"), ElementsAre("a1"),
                                             ElementsAre("b1"), ElementsAre("a2")));
  EXPECT_TRUE(target_.Contains("Event with guid 'b1' is being sent"));
}

TEST_F(AnalyticsManagerTest, TerminateSendsWhatIsQueuedBeforeItReturns) {
  RecordingManager manager(false);
  manager.setLogger(&logger_);
  manager.startProcessor();
  ASSERT_NO_FATAL_FAILURE(HoldSender(manager, "A"));
  ASSERT_EQ(kAnalyticsSuccess, manager.sendEvent("A", manager.create("q1"), kSendModeQueued));
  ASSERT_EQ(kAnalyticsSuccess, manager.sendEvent("A", manager.create("q2"), kSendModeQueued));

  std::atomic<bool> returned{false};
  // Runs on another thread because terminate blocks until the gate opens, and this thread has to
  // open it.
  auto stopping = std::async(std::launch::async, [&] {
    manager.terminate();
    returned = true;
  });
  // The sender is held inside its first send, so the stop cannot have ended.
  EXPECT_EQ(std::future_status::timeout, stopping.wait_for(std::chrono::milliseconds(50)));
  EXPECT_FALSE(returned);
  manager.gate.open();
  // Bounded by kPatience, so a stop that hangs is reported as a failure here.
  ASSERT_EQ(std::future_status::ready, stopping.wait_for(kPatience));
  EXPECT_THAT(manager.batches(),
              ElementsAre(ElementsAre("held"), ElementsAre("q1"), ElementsAre("q2")));
  EXPECT_TRUE(target_.Contains("Async thread is completed. Now exiting from function."));
  // Once stopped nothing more is taken.
  EXPECT_EQ(kAnalyticsFailure, manager.sendEvent("A", manager.create("q3"), kSendModeQueued));
}

TEST_F(AnalyticsManagerTest, TheQueueWaitDiscardsWhatIsLeftWhenItEnds) {
  RecordingManager manager(true);
  manager.setLogger(&logger_);
  auto clock = std::make_shared<analytics_test::FakeClock>();
  manager.setClock(clock);
  manager.startProcessor();

  // An empty queue: no pause, nothing discarded.
  manager.waitForQueuedEvents(20);
  EXPECT_TRUE(clock->pauses().empty());
  EXPECT_TRUE(
      target_.Contains("Waiting for maximum 20 seconds before discarding all queued up events."));

  ASSERT_NO_FATAL_FAILURE(HoldSender(manager, "A"));
  ASSERT_EQ(kAnalyticsSuccess, manager.sendEvent("A", manager.create("d1"), kSendModeQueued));
  ASSERT_EQ(kAnalyticsSuccess, manager.sendEvent("B", manager.create("d2"), kSendModeQueued));
  // With zero seconds there is no poll and the queue is discarded at once. The count is 2, d1 and
  // d2, because "held" is already with the sender.
  manager.waitForQueuedEvents(0);
  EXPECT_TRUE(clock->pauses().empty());
  EXPECT_TRUE(
      target_.Contains("Discarding all the queued up events. Total 2 events will be discared"));

  // One second of 10 ms polls while the sender stays held.
  ASSERT_EQ(kAnalyticsSuccess, manager.sendEvent("A", manager.create("d3"), kSendModeQueued));
  manager.waitForQueuedEvents(1);
  // 1 second in 10 ms polls makes 100 pauses. The list holds just these, since neither earlier
  // wait paused, and the fake clock spends only about 1 ms on each.
  EXPECT_EQ(std::vector<std::chrono::milliseconds>(100, std::chrono::milliseconds(10)),
            clock->pauses());

  // Opened before terminate, which would otherwise wait for a sender that cannot finish.
  manager.gate.open();
  manager.terminate();
  // d1, d2 and d3 were discarded by the waits, so they never reach sendEvents, while the batch
  // already being sent is completed.
  EXPECT_THAT(manager.batches(), ElementsAre(ElementsAre("held")));
}

TEST_F(AnalyticsManagerTest, TheQueueWaitEndsOnceTheSenderHasSentEverything) {
  RecordingManager manager(true);
  auto clock = std::make_shared<analytics_test::FakeClock>();
  manager.setClock(clock);
  manager.startProcessor();
  ASSERT_NO_FATAL_FAILURE(HoldSender(manager, "A"));
  ASSERT_EQ(kAnalyticsSuccess, manager.sendEvent("A", manager.create("w1"), kSendModeQueued));

  // The limit is far beyond what the test allows: 3600 s of 10 ms polls is 360,000 pauses of at
  // least 1 ms, over 360 s against the 30 s of kPatience. Being ready in time shows that the wait
  // ended because the queue emptied.
  auto waiting = std::async(std::launch::async, [&] { manager.waitForQueuedEvents(3600); });
  manager.gate.open();
  ASSERT_EQ(std::future_status::ready, waiting.wait_for(kPatience));
  manager.terminate();
  EXPECT_THAT(manager.batches(), ElementsAre(ElementsAre("held"), ElementsAre("w1")));
}

}  // namespace
}  // namespace AnalyticsFramework
