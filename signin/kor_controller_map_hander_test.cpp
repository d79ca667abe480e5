/*
 * Exercises the request map on its own, without a controller. Each test gets a fresh map, so its
 * ids start at 1, and adds requests whose callbacks are null. Where runs matter, Starts supplies
 * launchers that note the start order and then use real threads; other requests have no launcher
 * and are only containers for results and workflow data. Tests whose run bodies refer to local
 * variables call WaitForAllRequests before those variables go.
 */
#include "signin/kor_controller_map_hander.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/kor_recording_log_target.h"
#include "tests/support/test_host.h"
#include "tests/support/wait_for.h"

namespace zelvo::korcontroller {
namespace {

using kor::KorStatusCode;
using testing_support::WaitFor;

// Starts each run on a thread of its own, as the controller's launcher does, and notes the
// request's id in the start order.
class Starts {
 public:
  // The launcher keeps a pointer to this object, so Starts has to outlive every request that holds
  // one. `body` is copied into each run, which lets one launcher serve several.
  RequestLauncher Launcher(
      RequestId id, std::function<void()> body = [] {}) {
    return [this, id, body] {
      {
        // Noted on the thread that calls the launcher, before the new thread exists; noting it
        // inside the body would record the scheduler's order instead.
        const std::lock_guard lock(mutex_);
        order_.push_back(id);
      }
      return kor::internal::threading::ThreadWrapper::RunAsync(body, "");
    };
  }
  std::vector<RequestId> Order() const {
    const std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RequestId> order_;
};

class KorControllerMapHanderTest : public ::testing::Test {
 protected:
  // Without a launcher the request can hold results, but ExecuteRequest ignores it.
  std::shared_ptr<Request> AddProfileRequest(RequestLauncher launcher = nullptr) {
    const RequestId id = map_.NextRequestId();
    return map_.AddRequest<ProfileResult>(id, nullptr, nullptr, RequestDataAPI::kSignIn,
                                          std::move(launcher));
  }
  std::shared_ptr<Request> AddTokenRequest() {
    const RequestId id = map_.NextRequestId();
    return map_.AddRequest<AccessTokenResult>(id, nullptr, nullptr, RequestDataAPI::kAccessToken,
                                              nullptr);
  }
  static std::shared_ptr<const ProfileResult> Profile(KorStatusCode status,
                                                      const std::string& text) {
    auto result = std::make_shared<ProfileResult>();
    result->status = status;
    result->result = std::make_shared<kor::GetKorProfileResult>(text, kor::KorProfile(), status);
    return result;
  }

  // The library's log file goes to this home's Logs folder, not the real user's.
  file_test::ScopedTestHost host_;
  // Declared before map_ and so destroyed after it: the map's destructor joins the runs and drops
  // the launchers while this object still exists.
  Starts starts_;
  KorControllerMapHander map_;
};

TEST_F(KorControllerMapHanderTest, IdsCountFromOneAndNeverRepeatAcrossThreads) {
  EXPECT_EQ(1u, map_.NextRequestId());
  EXPECT_EQ(2u, map_.NextRequestId());

  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  // Sized up front, so each thread appends only to its own inner vector and needs no lock.
  std::vector<std::vector<RequestId>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) taken[t].push_back(map_.NextRequestId());
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<RequestId> all;
  for (const auto& ids : taken) all.insert(ids.begin(), ids.end());
  // 8 threads taking 500 ids each make 4000. As 1 and 2 are gone, they must be 3 to 4002: the
  // set's size rules out repeats, and its two ends rule out gaps.
  EXPECT_EQ(static_cast<size_t>(kThreads * kEach), all.size());
  EXPECT_EQ(3u, *all.begin());
  EXPECT_EQ(static_cast<RequestId>(kThreads * kEach + 2), *all.rbegin());
}

TEST_F(KorControllerMapHanderTest, ResultsArePendingThenTheNewestOne) {
  const auto request = AddProfileRequest();
  const auto pending = map_.GetResult<ProfileResult>(request->requestId);
  EXPECT_EQ(make_error_code(KorStatusCode::kProfileResultPending), pending->status);
  EXPECT_EQ(nullptr, pending->result);
  // Compares pointers: while a request has no result, each call returns the same shared object.
  EXPECT_EQ(pending, map_.GetResult<ProfileResult>(request->requestId));

  map_.AddResult<ProfileResult>(request->requestId, Profile(KorStatusCode::kNetworkError, "a"));
  const auto second = Profile(KorStatusCode::kSuccess, "b");
  EXPECT_EQ(request, map_.AddResult<ProfileResult>(request->requestId, second));
  EXPECT_EQ(second, map_.GetResult<ProfileResult>(request->requestId));
  // Reading does not consume the result.
  EXPECT_EQ(second, map_.GetResult<ProfileResult>(request->requestId));
}

TEST_F(KorControllerMapHanderTest, UnknownIdGetsOneSharedInvalidResultPerKind) {
  const auto first = map_.GetResult<ProfileResult>(42);
  EXPECT_EQ(make_error_code(KorStatusCode::kInvalidNotificationId), first->status);
  EXPECT_EQ(first, map_.GetResult<ProfileResult>(43));
  // The shared result is a function-local static of a template, one per result kind and status, so
  // a second map returns the same object too.
  KorControllerMapHander other;
  EXPECT_EQ(first, other.GetResult<ProfileResult>(42));

  const auto token = map_.GetResult<AccessTokenResult>(42);
  EXPECT_EQ(make_error_code(KorStatusCode::kInvalidNotificationId), token->status);
  EXPECT_EQ(token, map_.GetResult<AccessTokenResult>(7));
}

TEST_F(KorControllerMapHanderTest, WrongKindOrUnknownIdIsRefused) {
  const auto log = testing_support::KorRecordingLogTarget::Install();
  const auto profile = AddProfileRequest();
  const auto token = AddTokenRequest();
  // Caught by hand rather than with EXPECT_THROW, because the message is checked as well.
  try {
    map_.GetResult<AccessTokenResult>(profile->requestId);
    FAIL() << "a profile request gave an access-token result";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ("Trying to retrieve Request of invalid ResultType", error.what());
  }
  EXPECT_TRUE(log->Contains("GetResult: Fatal Error - Trying to retrieve Request of invalid"));

  // AddResult compares the request's kind before it casts, so a mismatch is refused in both
  // directions; an unknown id takes the same path.
  const auto tokenResult = std::make_shared<const AccessTokenResult>();
  EXPECT_THROW(map_.AddResult<AccessTokenResult>(profile->requestId, tokenResult),
               std::runtime_error);
  EXPECT_THROW(
      map_.AddResult<ProfileResult>(token->requestId, Profile(KorStatusCode::kSuccess, "")),
      std::runtime_error);
  EXPECT_THROW(map_.AddResult<AccessTokenResult>(99, tokenResult), std::runtime_error);
  EXPECT_TRUE(
      log->Contains("AddResult: Fatal Error - No map entry or bad result type for request 99"));
  // The refused insert left nothing behind: the profile request is still pending.
  EXPECT_EQ(make_error_code(KorStatusCode::kProfileResultPending),
            map_.GetResult<ProfileResult>(profile->requestId)->status);
}

TEST_F(KorControllerMapHanderTest, AnIdAlreadyTakenKeepsItsFirstRequest) {
  const auto first = AddProfileRequest();
  const auto second = map_.AddRequest<AccessTokenResult>(first->requestId, nullptr, nullptr,
                                                         RequestDataAPI::kAccessToken, nullptr);
  // The caller gets the new request although the table keeps the old one; the second is reachable
  // only through this pointer.
  EXPECT_NE(first, second);
  EXPECT_EQ(2, second->resultKind);
  EXPECT_EQ(first, map_.GetRequest(first->requestId));
  EXPECT_EQ(nullptr, map_.GetRequest(first->requestId + 1));
}

TEST_F(KorControllerMapHanderTest, QueuedRequestsStartOnceInIdOrder) {
  std::vector<std::shared_ptr<Request>> requests;
  for (int i = 0; i < 12; ++i) {
    // The launcher needs its id before the request exists. In a fresh map the request added in
    // round i gets id i + 1.
    requests.push_back(AddProfileRequest(starts_.Launcher(static_cast<RequestId>(i + 1))));
  }
  // Started before the queue runs: not started a second time by it.
  map_.ExecuteRequest(requests[4]);
  map_.RunQueuedRequests();
  // requests[4] has id 5 and was started first, so the expected order is 5, then 1 to 4, then 6 to
  // 12.
  std::vector<RequestId> expected = {5};
  for (RequestId id = 1; id <= 12; ++id) {
    if (id != 5) expected.push_back(id);
  }
  EXPECT_EQ(expected, starts_.Order());
  for (const auto& request : requests) EXPECT_EQ(1, request->runCount) << request->requestId;

  // Each count is 1 by now, so a second pass finds nothing to start.
  map_.RunQueuedRequests();
  EXPECT_EQ(expected.size(), starts_.Order().size());
}

TEST_F(KorControllerMapHanderTest, EachStartIsARunOfItsOwn) {
  std::atomic<int> bodies{0};
  const auto request = AddProfileRequest(starts_.Launcher(1, [&] { ++bodies; }));
  map_.ExecuteRequest(request);
  // Starting again does not depend on whether the first run has ended; the count goes to 2 either
  // way.
  map_.ExecuteRequest(request);
  map_.ExecuteRequest(nullptr);
  EXPECT_EQ(2, request->runCount);
  // Joining makes the counter final and ends the bodies' use of the local variable.
  map_.WaitForAllRequests();
  EXPECT_EQ(2, bodies);

  // A request without a launcher returns before the count is raised.
  const auto idle = AddProfileRequest();
  map_.ExecuteRequest(idle);
  EXPECT_EQ(0, idle->runCount);

  // As when no thread can be started.
  const auto failing = AddProfileRequest([]() -> RunFuture {
    // std::system_error derives from std::exception, so ExecuteRequest catches it and takes the
    // count back: 0, 1, 0.
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  map_.ExecuteRequest(failing);
  EXPECT_EQ(0, failing->runCount);
}

TEST_F(KorControllerMapHanderTest, WaitForAllRequestsReturnsOnlyAfterEveryRun) {
  std::promise<void> release;
  // A shared_future, because several runs wait on the one release.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> running{0};
  std::atomic<int> finished{0};
  const auto body = [&] {
    ++running;
    released.wait();
    ++finished;
  };
  for (RequestId id = 1; id <= 3; ++id) {
    const auto request = AddProfileRequest(starts_.Launcher(id, body));
    map_.ExecuteRequest(request);
    // Request 2 runs twice, so there are 1 + 2 + 1 = 4 runs, two of them held by the same request.
    if (id == 2) map_.ExecuteRequest(request);
  }
  // All four must be inside the body first, so that the wait below meets runs that are really
  // going.
  ASSERT_TRUE(WaitFor([&] { return running == 4; }));
  // The release needs a thread of its own, as WaitForAllRequests blocks this one. The count is
  // read before the releaser is joined, so only the wait can account for the 4.
  std::thread releaser([&] { release.set_value(); });
  map_.WaitForAllRequests();
  EXPECT_EQ(4, finished);
  releaser.join();
}

TEST_F(KorControllerMapHanderTest, WorkflowsAndKeptResultsBelongToTheirRequest) {
  const auto request = AddProfileRequest();
  EXPECT_EQ("", map_.GetWorkflow(request->requestId));
  map_.AddWorkflow(request, "first");
  map_.AddWorkflow(request, "second");
  EXPECT_EQ("second", map_.GetWorkflow(request->requestId));
  // An unknown id and a request without workflows look the same to the caller.
  EXPECT_EQ("", map_.GetWorkflow(request->requestId + 1));

  EXPECT_EQ(nullptr, map_.TakeWorkflowResult(request));
  map_.StoreWorkflowResult(request,
                           std::make_unique<kor::WorkflowResult>("i", "inst", "1", "t", "r"));
  const auto kept = map_.TakeWorkflowResult(request);
  ASSERT_NE(nullptr, kept);
  EXPECT_EQ("inst", kept->GetInstanceId());
  // The take above emptied the slot.
  EXPECT_EQ(nullptr, map_.TakeWorkflowResult(request));
}

// A request's workflow result, spinner and workflow texts are written by its run and by the
// thread that continues it; the thread checker sees any access outside the map's lock.
TEST_F(KorControllerMapHanderTest, RequestFieldsTakeConcurrentWriters) {
  const auto request = AddProfileRequest();
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        map_.StoreWorkflowResult(request, std::make_unique<kor::WorkflowResult>(
                                              "i", std::to_string(t), "1", "t", "r"));
        // Another thread may take or replace the result between the store and this call, so the
        // number of hits varies. The last stored result is still there for somebody's take, hence
        // at least one.
        if (map_.TakeWorkflowResult(request)) ++taken;
        map_.AddWorkflow(request, "workflow " + std::to_string(i));
        map_.GetWorkflow(request->requestId);
        map_.ClearSpinner(request);
        map_.HasSpinnerCallback(request);
        request->notifyEnabled = true;
        ++request->runCount;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_GT(taken, 0);
  // 4 threads with 200 increments each; the request has no launcher, so no run adds to the count.
  EXPECT_EQ(800, request->runCount);
}

TEST_F(KorControllerMapHanderTest, InstancesMapToTheirLatestRequest) {
  map_.AddWorkflowInstance("", 3);
  EXPECT_EQ(0u, map_.GetRequestIdForInstance(""));
  EXPECT_EQ(0u, map_.GetRequestIdForInstance("wf"));
  map_.AddWorkflowInstance("wf", 3);
  map_.AddWorkflowInstance("wf", 4);
  map_.AddWorkflowInstance("other", 5);
  // The later entry replaced 3, and "other" is unaffected.
  EXPECT_EQ(4u, map_.GetRequestIdForInstance("wf"));
  EXPECT_EQ(5u, map_.GetRequestIdForInstance("other"));
}

TEST_F(KorControllerMapHanderTest, JumpUrlsAreRecognisedAnywhereInTheText) {
  // Built directly, since the check needs only the request and no map.
  const TypedRequest<ProfileResult> request(1, nullptr, nullptr, RequestDataAPI::kSignIn, nullptr);
  EXPECT_EQ(1, request.resultKind);
  EXPECT_TRUE(request.notifyEnabled);
  // `notJump` mirrors the method's negative sense: true means the text holds no jump address. The
  // cases require "/tesk/jump/" with its closing slash, so "jumptoken" and an address ending in
  // "/jump" do not count.
  const struct {
    const char* url;
    bool notJump;
  } cases[] = {
      {"", true},
      {"https://id.example/tesk/jump/v1?x=1", false},
      {"/tesk/jump/", false},
      {"https://id.example/tesk/jumptoken/v1", true},
      {"https://id.example/tesk/jump", true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.notJump, request.IsNotJumpUrl(c.url)) << c.url;
}

}  // namespace
}  // namespace zelvo::korcontroller
