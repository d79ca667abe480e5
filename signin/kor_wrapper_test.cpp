/*
 * Drives KORWrapper end to end against the emulated identity service of the base fixture, then
 * KORAsyncAPIManager alone. Start puts a FakeHost under the wrapper and starts it; the tests then
 * make the wrapper's blocking calls and judge them by return values, by the error events in the
 * shared journal and by the text of two logs, the installer's and the library's. Where threads
 * must meet at an exact point, a test waits for a log line, so the wording of those lines is part
 * of what is tested. A stored principal, a fault or a start hook goes in before Start when the
 * first sign-in has to meet it.
 */
#include "signin/kor_wrapper.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "emulator/identity_service.h"
#include "foundation/logging/log_target_registry.h"
#include "foundation/logging/logger.h"
#include "identity/core/kor_app_lib_test_fixture.h"
#include "identity/core/kor_lib_config.h"
#include "installer/log/installer_log.h"
#include "signin/kor_controller.h"
#include "signin/kor_controller_shared.h"
#include "tests/support/call_journal.h"
#include "tests/support/fake_analytics.h"
#include "tests/support/recording_log_target.h"
#include "tests/support/wait_for.h"

namespace signin {
namespace {

using testing_support::WaitFor;
using zelvo::kor::internal::KorLibFactory;

// Sends the wrapper's error events to the test's journal and lets a test run code inside
// initializeKorWrapper through `started`. The locale is a fixed one that TheSignInRoad expects to
// find again in the library's runtime configuration.
class FakeHost : public KORWrapperHost {
 public:
  FakeHost(fakes::CallJournal& journal, std::function<void()> started)
      : ingest_(journal), started_(std::move(started)) {}
  bool isStage() const override { return false; }
  std::string locale() const override { return "fr_FR"; }
  IngestWrapper& ingestWrapper() const override { return ingest_; }
  void controllerStarted() override {
    // Calling an empty std::function throws, and tests that need no hook leave it unset.
    if (started_) started_();
  }

 private:
  // Mutable because the const ingestWrapper() hands out a non-const reference.
  mutable fakes::FakeIngestWrapper ingest_;
  const std::function<void()> started_;
};

// The identity service's token route, holding each request until the test lets it through.
class HeldTokenRoute : public emulator::Service {
 public:
  // The aliasing constructor with an empty owner gives a shared_ptr that points at `state` without
  // owning it, so the state must outlive this route.
  explicit HeldTokenRoute(emulator::IdentityState& state)
      : route_(std::shared_ptr<emulator::IdentityState>(std::shared_ptr<emulator::IdentityState>(),
                                                        &state)) {}
  // Requests are numbered as they arrive and released in that order: after one LetOneThrough,
  // letThrough_ is 1, so request 1 goes on while request 2 keeps waiting.
  emulator::Reply Answer(const emulator::RecordedRequest& request,
                         const emulator::ServerInfo& server) override {
    {
      std::unique_lock lock(mutex_);
      const int number = ++arrived_;
      // Bounded only so that a failed test cannot hang the controller's teardown.
      released_.wait_for(lock, std::chrono::seconds(60),
                         [&] { return open_ || letThrough_ >= number; });
    }
    // Answered after the lock is gone, so a slow answer blocks neither later arrivals nor the Let
    // calls.
    return route_.Answer(request, server);
  }
  void LetOneThrough() {
    const std::lock_guard lock(mutex_);
    // The count stays, so a release given before its request arrives is not lost.
    ++letThrough_;
    released_.notify_all();
  }
  void LetAllThrough() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    released_.notify_all();
  }

 private:
  emulator::TokenService route_;
  std::mutex mutex_;
  std::condition_variable released_;
  int arrived_ = 0;     // guarded by mutex_
  int letThrough_ = 0;  // guarded by mutex_
  bool open_ = false;   // guarded by mutex_
};

class KORWrapperTest : public zelvo::kor::internal::KorAppLibTest {
 protected:
  // Ready limit and call limit, in milliseconds.
  static constexpr KORWrapperLimits kShort{300, 300};

  void SetUp() override {
    KorAppLibTest::SetUp();
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&installerLog_));
    SetInstallerLogger(&logger_);
  }
  // The wrapper goes first, as its threads may still log and report events. The logger is detached
  // before its target is unregistered, and the base fixture comes down last, the reverse of SetUp.
  void TearDown() override {
    wrapper_.reset();
    SetInstallerLogger(nullptr);
    tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&installerLog_);
    KorAppLibTest::TearDown();
  }

  // A started wrapper; the default limits are never waited out by a test that gets its answer.
  KORWrapper& Start(KORWrapperLimits limits = {}) {
    // The hook is copied here, so a test must set controllerStarted_ before it calls Start.
    wrapper_ = std::make_unique<KORWrapper>(std::make_unique<FakeHost>(journal_, controllerStarted_),
                                            limits);
    EXPECT_TRUE(wrapper_->initializeKorWrapper(kInstallerClient, Secret(), kScope));
    return *wrapper_;
  }
  // The error event the wrapper sent for `api`, as the fake journals it.
  static std::string ErrorEvent(const std::string& api, const std::string& type,
                                const std::string& description) {
    // The parameters are listed in key order and the whole text must match. An empty description
    // still leaves its key, as in "{event.error_desc=;event.error_type=Timeout;".
    return "Ingest::sendEvent(|KOR Wrapper|debug|log|error|{event.error_desc=" + description +
           ";event.error_type=" + type + ";event.workflow=Debug;ovi.event_code=OVI-KOR;" +
           "ovi.event_type=" + api + ";})";
  }
  bool InstallerLogged(const std::string& text) const { return installerLog_.Contains(text); }
  // Counts records, not occurrences: a message holding the text twice adds one.
  size_t LibraryLogged(const std::string& text) const {
    size_t count = 0;
    for (const auto& record : log_->Records()) count += record.message.find(text) != std::string::npos;
    return count;
  }

  fakes::CallJournal journal_;
  testing_support::RecordingLogTarget installerLog_{"KORWrapperTest"};
  tarvo::Logger logger_{"KORWrapperTest"};
  // Runs on the caller of initializeKorWrapper once the controller has started.
  std::function<void()> controllerStarted_;
  // Declared last so that it is destroyed before the journal and the loggers it uses.
  std::unique_ptr<KORWrapper> wrapper_;
};

TEST_F(KORWrapperTest, TheSignInRoad) {
  KORWrapper& wrapper = Start();
  EXPECT_TRUE(wrapper.waitForKORReadyCB());
  EXPECT_TRUE(wrapper.waitForKORReadyCB()) << "a second wait has nothing to wait for";
  EXPECT_EQ(1, wrapper.getNetorkCheckState());
  std::string guid;
  // Nobody is signed in yet; the same call succeeds once the device token is stored below.
  EXPECT_FALSE(wrapper.getUserGuid(guid));

  std::string url;
  ASSERT_TRUE(wrapper.getLUMOURL(url));
  // Searching backwards from position 0 can match only at the start, so 0 means that the address
  // begins with this prefix.
  EXPECT_EQ(0u, url.rfind(emulator_->BaseUrl() + emulator::kAuthorizePath + "?", 0)) << url;
  EXPECT_EQ("fr_FR", KorLibFactory::GetAppRuntimeConfig()->GetLocale());
  EXPECT_EQ(5, KorLibFactory::GetConfig()->GetEnvironment());

  // Has to follow getLUMOURL, whose workflow the token completes.
  EXPECT_TRUE(wrapper.storeDeviceToken(SignIn(Identifier())));
  ASSERT_TRUE(wrapper.getUserGuid(guid));
  EXPECT_EQ(config().account.userId, guid);

  std::string profile;
  ASSERT_TRUE(wrapper.getTESKProfile(profile));
  Json::Value value;
  ASSERT_TRUE(Json::Reader().parse(profile, value));
  EXPECT_FALSE(value["access_token"].asString().empty());
  std::string deviceId;
  EXPECT_TRUE(wrapper.getTESKDeviceID(deviceId));
  EXPECT_EQ(Identifier(), deviceId);
  EXPECT_TRUE(journal_.entriesStartingWith("Ingest::").empty()) << "no error event";
}

TEST_F(KORWrapperTest, ASignedInMachineGivesNoSignInAddress) {
  StoreIssuedPrincipal();
  // The ready wait gets a generous limit because it ends with an answer; the call limit is short
  // because this test really waits it out.
  KORWrapper& wrapper = Start({.readyMs = 60000, .callMs = 300});
  EXPECT_TRUE(wrapper.waitForKORReadyCB());
  std::string guid;
  EXPECT_TRUE(wrapper.getUserGuid(guid));
  // The sign-in answers with the profile, not a workflow: the call waits out its limit.
  std::string url = "unchanged";
  EXPECT_FALSE(wrapper.getLUMOURL(url));
  EXPECT_EQ("unchanged", url);
  EXPECT_TRUE(journal_.contains(ErrorEvent("GetLUMOURL", "Timeout", "KOR getLUMOUrl Failed")));
}

TEST_F(KORWrapperTest, AWorkflowOfAnotherKindIsNoSignInAddressAndItsLinkIsNeverLogged) {
  StoreIssuedPrincipal();
  const std::string jump = emulator_->BaseUrl() + "/tesk/jump/v1?id=one-time-jump-9";
  // Set before Start, so the first sign-in already gets this workflow. The marker in the jump
  // address is distinctive enough to search both logs for.
  emulator_->server().faults().AddAlways(
      emulator::kTokenPath,
      emulator::Fault::Status(400, {{"Content-Type", "application/json"}},
                              R"({"error": "tou_not_current", "jump": ")" + jump + R"("})"));
  KORWrapper& wrapper = Start();
  EXPECT_TRUE(wrapper.waitForKORReadyCB());
  std::string url = "unchanged";
  EXPECT_FALSE(wrapper.getLUMOURL(url));
  // An answer of the wrong kind empties the address, whereas a time-out leaves the caller's text
  // alone.
  EXPECT_EQ("", url);
  EXPECT_TRUE(journal_.contains(
      ErrorEvent("GetLUMOURL", "Failed", "KOR getLUMOUrl Failed (Invalid id/type)")));
  // Shows that the workflow did reach the logging callback; without this the searches below could
  // pass because nothing was logged.
  EXPECT_TRUE(InstallerLogged("Inside _WorkflowReadyCallback workflow retrived is"));
  for (const auto& record : installerLog_.Records()) {
    EXPECT_EQ(std::string::npos, record.message.find("one-time-jump-9")) << record.message;
  }
  for (const auto& record : log_->Records()) {
    EXPECT_EQ(std::string::npos, record.message.find("one-time-jump-9")) << record.message;
  }
}

TEST_F(KORWrapperTest, StoringADeviceTokenNeedsAWorkflowFirst) {
  KORWrapper& wrapper = Start();
  EXPECT_TRUE(wrapper.waitForKORReadyCB());
  EXPECT_FALSE(wrapper.storeDeviceToken("token"));
  EXPECT_TRUE(journal_.contains(
      ErrorEvent("StoreDeviceToken", "Failed", "KOR storeDeviceToken workflowResult is empty")));
}

TEST_F(KORWrapperTest, AFastFirstAnswerIsNotLost) {
  // Nobody signed in: the first answer is a local workflow, made without any traffic. It has
  // looked for its entry before initializeKorWrapper returns.
  controllerStarted_ = [&] {
    // Holds initializeKorWrapper until the answer has looked for its entry. The entry must
    // therefore exist before the controller starts; otherwise the answer would find none and the
    // ready wait would end in a time-out.
    EXPECT_TRUE(WaitFor([&] { return InstallerLogged("Inside checkEntry for API InitializeProfile"); }));
  };
  KORWrapper& wrapper = Start(kShort);
  EXPECT_TRUE(wrapper.waitForKORReadyCB());
  EXPECT_FALSE(journal_.contains(ErrorEvent("InitializeProfile", "Timeout", "")));
}

TEST_F(KORWrapperTest, ALateAnswerEndsTheNextCallOfTheSameName) {
  StoreIssuedPrincipal();
  KORWrapper& wrapper = Start({.readyMs = 60000, .callMs = 300});
  ASSERT_TRUE(wrapper.waitForKORReadyCB());
  // Mounted after the ready wait, so the token request of the first sign-in is not held and the
  // first getTESKProfile is request 1.
  const auto route = std::make_shared<HeldTokenRoute>(emulator_->identity());
  emulator_->server().MountPath(emulator::kTokenPath, route);

  std::string profile;
  EXPECT_FALSE(wrapper.getTESKProfile(profile)) << "its answer is held past the limit";
  EXPECT_TRUE(journal_.contains(ErrorEvent("GetTESKProfile", "Timeout", "")));

  // The second call is held between making its entry and starting its own request while the
  // first call's answer arrives.
  std::future<bool> second;
  {
    // `second` is declared outside this block on purpose: if an assertion below fails, the lock is
    // released before the future's destructor waits for the call, which needs that lock to finish.
    const std::lock_guard requests(zelvo::korcontroller::ControllerRequestMutex());
    second = std::async(std::launch::async, [&] { return wrapper.getTESKProfile(profile); });
    // The first call logged this line once, so a count of 2 means that the second call has got as
    // far as the library.
    ASSERT_TRUE(WaitFor([&] { return LibraryLogged("GetTeskAccessToken: invoked") == 2; }));
    route->LetOneThrough();
    // The first call timed out without an answer, so this line can only come from its late answer,
    // delivered while the second call is still held.
    ASSERT_TRUE(WaitFor([&] { return InstallerLogged("Inside setEvent for API GetTESKProfile"); }));
  }
  // Read after the lock is released, since the call cannot go on before that. It returns with the
  // first call's data, because answers are matched by API name and not by request.
  EXPECT_TRUE(second.get()) << "its own answer is still held";
  Json::Value value;
  ASSERT_TRUE(Json::Reader().parse(profile, value));
  EXPECT_FALSE(value["access_token"].asString().empty());

  // The second call's own answer finds nobody waiting.
  route->LetAllThrough();
  EXPECT_TRUE(WaitFor([&] {
    return InstallerLogged("Inside GetTeskAccessToken_profileNotifier not expecting any response");
  }));
}

TEST_F(KORWrapperTest, AnAccessTokenFailureIsNoProfile) {
  StoreIssuedPrincipal();
  KORWrapper& wrapper = Start();
  EXPECT_TRUE(wrapper.waitForKORReadyCB());
  // Added once the wrapper is ready, so the sign-in succeeds and only the later token request
  // fails.
  emulator_->server().faults().AddAlways(emulator::kTokenPath, emulator::Fault::Status(500));
  std::string profile = "unchanged";
  EXPECT_FALSE(wrapper.getTESKProfile(profile));
  EXPECT_EQ("unchanged", profile);
}

TEST_F(KORWrapperTest, TheNetworkStateFollowsTheWorkflowsThatArrive) {
  StoreIssuedPrincipal();
  emulator_->server().faults().AddAlways(emulator::kTokenPath,
                                         emulator::Fault::ProxyAuthenticationRequired());
  KORWrapper& wrapper = Start();
  // A workflow counts as an answer too, so the wrapper becomes ready although the proxy refused
  // the request.
  EXPECT_TRUE(wrapper.waitForKORReadyCB());
  EXPECT_EQ(2, wrapper.getNetorkCheckState());
  EXPECT_EQ(2, wrapper.getNetorkCheckState()) << "nothing sets it back";
}

TEST_F(KORWrapperTest, DestroyingWakesABlockedCaller) {
  StoreIssuedPrincipal();
  KORWrapper& wrapper = Start({.readyMs = 60000, .callMs = 3600000});
  EXPECT_TRUE(wrapper.waitForKORReadyCB());
  // The sign-in answers with data: unless woken, getLUMOURL waits out its hour.
  std::future<bool> caller = std::async(std::launch::async, [&] {
    std::string url;
    return wrapper.getLUMOURL(url);
  });
  // The caller must be inside its wait before the wrapper is destroyed; otherwise its call could
  // begin on an object that is already gone.
  ASSERT_TRUE(WaitFor([&] { return InstallerLogged("Inside waitForAPIEvent for API GetLUMOURL"); }));
  wrapper_.reset();
  EXPECT_FALSE(caller.get());
}

TEST(KORAsyncAPIManagerTest, EntriesAreKeyedByNameAndSignalsWait) {
  KORAsyncAPIManager manager;
  EXPECT_TRUE(manager.addElement("A"));
  // A name holds one entry at a time, so a duplicate is refused until cleanResponse removes the
  // first.
  EXPECT_FALSE(manager.addElement("A"));
  EXPECT_TRUE(manager.setData("A", "text"));
  EXPECT_FALSE(manager.setData("B", "text"));
  EXPECT_EQ("text", manager.getData("A"));
  EXPECT_EQ("", manager.getData("B"));
  // A signal given before the wait ends it at once; one wait takes one signal.
  EXPECT_TRUE(manager.setEvent("A"));
  EXPECT_EQ(KORAsyncAPIManager::kSignalled, manager.waitForAPIEvent("A", 60000));
  EXPECT_EQ(KORAsyncAPIManager::kTimedOut, manager.waitForAPIEvent("A", 10));
  EXPECT_TRUE(manager.cleanResponse("A"));
  EXPECT_FALSE(manager.checkEntry("A"));
  // The refusal an answer meets when it comes after its caller has cleaned up.
  EXPECT_FALSE(manager.setEvent("A"));
  manager.close();
  // After close() a wait reports failure rather than a time-out, here for a name that was never
  // added.
  EXPECT_EQ(KORAsyncAPIManager::kFailed, manager.waitForAPIEvent("C", 60000));
}

}  // namespace
}  // namespace signin
