/*
 * Runs the controller against the fixture's library and emulator and checks which callback a
 * request ends in and what status its getter then returns. Start makes the initial profile
 * request, which gets id 1, so requests made by a test count up from 2. Start(false) leaves them
 * queued, which lets a test inspect them or hand in results itself. Started requests finish in the
 * background, so tests wait for a journal entry such as data:1 before checking that the other
 * callback stayed silent, and they set up faults and stored principals before calling Start.
 */
#include "signin/kor_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "identity/infra/text_encoding.h"
#include "signin/kor_controller_test_fixture.h"
#include "signin/proxy_auth_workflow.h"

namespace zelvo::korcontroller {
namespace {

using kor::KorStatusCode;
using testing_support::WaitFor;

// A queued request already has its id and answers kProfileResultPending. RunWorkflows then
// releases requests 1, 2 and 3, and one made afterwards runs without a further call.
TEST_F(KorControllerTest, RequestsAreNumberedFromOneAndWaitForInitializeWorkflows) {
  KorController& controller = Start(false);
  EXPECT_EQ(INIT_STATE, KorController::GetControllerState());
  EXPECT_EQ(2u, controller.SignInWithoutSpinner());
  EXPECT_EQ(3u, controller.GetTeskAccessToken(Recorder("token"), nullptr));
  // Queued: nothing ran, so nothing is stored or announced.
  EXPECT_EQ(Code(KorStatusCode::kProfileResultPending), controller.GetProfile(1).status);
  EXPECT_EQ(Code(KorStatusCode::kProfileResultPending), controller.GetTeskAccessToken(3).status);
  EXPECT_TRUE(calls_.entries().empty());

  RunWorkflows();
  EXPECT_EQ(WORKFLOW_STATE, KorController::GetControllerState());
  // Nobody is signed in: both sign-in requests answer with the sign-in workflow, the access
  // token request with its failure.
  EXPECT_TRUE(WaitForCall("workflow:1"));
  EXPECT_TRUE(WaitForCall("workflow:2"));
  EXPECT_TRUE(WaitForCall("token:3"));
  EXPECT_EQ(4u, controller.SignInWithoutSpinner()) << "ids are never reused";
  EXPECT_TRUE(WaitForCall("workflow:4"));
  // An id that was never handed out gets its own status, so a caller can tell it from a request
  // that is still pending.
  EXPECT_EQ(Code(KorStatusCode::kInvalidNotificationId), controller.GetProfile(99).status);
  EXPECT_EQ(Code(KorStatusCode::kInvalidNotificationId), controller.GetTeskAccessToken(99).status);
}

// Checks both directions: the profile getter gets the token request's id, and the token getter
// gets id 1, the initial profile request. Both answer as for an unknown id, and the mismatch shows
// only in the log.
TEST_F(KorControllerTest, AGetterOfTheWrongKindIsRefusedAsAnUnknownRequest) {
  KorController& controller = Start(false);
  const RequestId token = controller.GetTeskAccessToken(nullptr, nullptr);
  EXPECT_EQ(Code(KorStatusCode::kInvalidNotificationId), controller.GetProfile(token).status);
  EXPECT_EQ(Code(KorStatusCode::kInvalidNotificationId), controller.GetTeskAccessToken(1).status);
  EXPECT_TRUE(Logged("GetResult: Fatal Error - Trying to retrieve Request of invalid ResultType"));
  EXPECT_EQ("", controller.GetWorkflow(99));
}

// Anything that fails the pattern is replaced by en_US, never repaired: de_DE passes unchanged,
// while fr_Fr does not become fr_FR.
TEST_F(KorControllerTest, OnlyTwoAsciiLettersUnderscoreTwoCapitalsAreALocale) {
  struct Case {
    std::string given;
    std::string applicable;
  };
  // Each bad entry breaks one part of the pattern: length, separator, letter case, a digit, or a
  // byte outside ASCII. The \xe9 row guards against a letter test that depends on the C locale,
  // and enxUS has the right length but no underscore.
  const std::vector<Case> cases = {
      {"en_US", "en_US"}, {"de_DE", "de_DE"}, {"EN_us", "en_US"},  {"en-US", "en_US"},
      {"en_US_", "en_US"}, {"en_U", "en_US"},  {"e1_US", "en_US"},  {"", "en_US"},
      {"fr_Fr", "en_US"},  {"\xe9n_US", "en_US"}, {"enxUS", "en_US"},
  };
  for (const Case& test : cases) {
    // Starts with a value no case expects, so a call that leaves the output untouched fails the
    // comparison.
    std::string applicable = "unset";
    KorController::GetApplicableLocale(test.given, applicable);
    EXPECT_EQ(test.applicable, applicable) << test.given;
  }
  EXPECT_FALSE(Logged("Locale invalid de_DE"));
  EXPECT_TRUE(Logged("GetApplicableLocale: Locale invalid e1_US, switching back to fallback locale"));
}

// No principal is stored, so the initial request ends in kWorkflowRequired. The workflow text is
// fetched by request id once the callback has named that id.
TEST_F(KorControllerTest, ASignInWorkflowReachesOnlyTheWorkflowCallback) {
  KorController& controller = Start();
  ASSERT_TRUE(WaitForCall("workflow:1"));
  const Json::Value workflow = ParseJson(controller.GetWorkflow(1));
  EXPECT_EQ("lumo_auth_workflow", workflow["id"].asString());
  EXPECT_EQ("EMBEDDED_BROWSER_AUTH_WORKFLOW", workflow["type"].asString());
  EXPECT_EQ(Code(KorStatusCode::kWorkflowRequired), controller.GetProfile(1).status);
  EXPECT_FALSE(calls_.contains("data:1"));
  EXPECT_EQ("", controller.GetUserGuid()) << "a workflow is no sign-in";
}

// The log may show a user only as the SHA-1 hex digest of the user id, or as 0 where there is none
// yet. The digest is computed here the same way and compared with the logged line.
TEST_F(KorControllerTest, ASignedInUserReachesTheDataCallbackAndIsLoggedAsADigest) {
  StoreIssuedPrincipal();
  KorController& controller = Start();
  ASSERT_TRUE(WaitForCall("data:1"));
  const std::string userId = config().account.userId;
  EXPECT_EQ(userId, controller.GetUserGuid());
  EXPECT_EQ(Code(KorStatusCode::kSuccess), controller.GetProfile(1).status);
  EXPECT_FALSE(calls_.contains("workflow:1"));

  std::string digest;
  ASSERT_TRUE(kor::internal::GetHashHexString(kor::internal::kHashSha1, userId, digest));
  EXPECT_TRUE(Logged("LogCurrentUser: CachedNotValidated UserID=0"));
  EXPECT_TRUE(Logged("LogCurrentUser: SignIn UserID=" + digest));
  // Goes through the records of the whole run, since the raw id could slip into a message other
  // than LogCurrentUser's.
  for (const auto& record : log_->Records()) {
    EXPECT_EQ(std::string::npos, record.message.find(userId)) << record.message;
  }
}

// A dropped connection at the token endpoint is reported as data with kNetworkError. No workflow
// is announced, as signing in again would not help against a lost network.
TEST_F(KorControllerTest, ANetworkErrorReachesTheDataCallbackAndKeepsTheUser) {
  SignedInSession();
  FaultAlways(emulator::kTokenPath, emulator::Fault::Interrupt(emulator::Interruption::kDrop, {}));
  KorController& controller = Start();
  ASSERT_TRUE(WaitForCall("data:1"));
  EXPECT_EQ(Code(KorStatusCode::kNetworkError), controller.GetProfile(1).status);
  EXPECT_FALSE(calls_.contains("workflow:1"));
  EXPECT_EQ("", controller.GetUserGuid());
}

// The emulator's proxy error carries no workflow of its own, so the announced one must be put
// together from the fixed proxy constants, with version 1 and an empty entry address.
TEST_F(KorControllerTest, AProxyErrorIsAnnouncedAsTheProxyWorkflow) {
  StoreIssuedPrincipal();
  FaultAlways(emulator::kTokenPath, emulator::Fault::ProxyAuthenticationRequired());
  KorController& controller = Start();
  ASSERT_TRUE(WaitForCall("workflow:1"));
  EXPECT_EQ(Code(KorStatusCode::kProxyAuthenticationRequired), controller.GetProfile(1).status);
  const Json::Value workflow = ParseJson(controller.GetWorkflow(1));
  EXPECT_EQ(kProxyAuthWorkflowId, workflow["id"].asString());
  EXPECT_EQ(kProxyAuthWorkflowType, workflow["type"].asString());
  EXPECT_EQ(kProxyAuthWorkflowInstanceId, workflow["instanceId"].asString());
  EXPECT_EQ("1", workflow["version"].asString());
  EXPECT_EQ("", workflow["entryUrl"].asString());
  EXPECT_FALSE(calls_.contains("data:1"));
}

TEST_F(KorControllerTest, AnAccessTokenReachesOnlyItsOwnDataCallback) {
  StoreIssuedPrincipal();
  KorController& controller = Start();
  // The initial request is allowed to finish first, so that its data:1 entry cannot be confused
  // with what the token request causes.
  ASSERT_TRUE(WaitForCall("data:1"));
  const RequestId id = controller.GetTeskAccessToken(Recorder("token"), Recorder("tokenFlow"));
  ASSERT_TRUE(WaitForCall("token:" + std::to_string(id)));
  const AccessTokenResult result = controller.GetTeskAccessToken(id);
  EXPECT_EQ(Code(KorStatusCode::kSuccess), result.status);
  ASSERT_TRUE(result.result);
  EXPECT_FALSE(ParseJson(result.result->response)["access_token"].asString().empty());
  // The token request has callbacks of its own, so the application's data callback must not hear
  // of its id.
  EXPECT_FALSE(calls_.contains("data:" + std::to_string(id)));
}

// Results handed in by hand to a queued request, which never runs on its own.
TEST_F(KorControllerTest, AccessTokenResultsAreAnnouncedByStatus) {
  struct Case {
    const char* name;
    KorStatusCode status;
    std::string workflow;
    std::vector<std::string> calls;
  };
  // Names no client id or scope, so NotifyWorkflow has nothing to build a jump address from and
  // announces the text as it stands.
  const std::string signIn = R"({"id": "another", "instanceId": "i-1", "type": "T"})";
  // The status alone does not decide the callback. Success calls data, and the workflow callback
  // too if there is a workflow; a failure calls the workflow callback if there is a workflow and
  // data if not. The proxy status goes to the workflow callback even with an empty workflow.
  const std::vector<Case> cases = {
      {"success with a workflow: data first", KorStatusCode::kSuccess, signIn, {"token", "flow"}},
      {"success", KorStatusCode::kSuccess, "", {"token"}},
      {"proxy", KorStatusCode::kProxyAuthenticationRequired, "", {"flow"}},
      {"failure with a workflow", KorStatusCode::kTeskJumpUrlRequired, signIn, {"flow"}},
      {"failure", KorStatusCode::kNetworkError, "", {"token"}},
  };
  KorController& controller = Start(false);
  for (const Case& test : cases) {
    calls_.clear();
    // Each round makes a new request, so the ids run from 2 to 6 and the first row expects token:2
    // and then flow:2.
    const RequestId id = controller.GetTeskAccessToken(Recorder("token"), Recorder("flow"));
    AccessTokenResult result{Code(test.status),
                             std::make_shared<kor::GetTeskAccessTokenApiResult>()};
    result.result->workflow = test.workflow;
    controller.ProcessTeskResult(id, result);
    std::vector<std::string> expected;
    for (const std::string& call : test.calls) expected.push_back(call + ":" + std::to_string(id));
    // Compares whole lists, so order and surplus calls count. There is no wait, because
    // ProcessTeskResult must have made its calls by the time it returns.
    EXPECT_EQ(expected, calls_.entries()) << test.name;
  }
  EXPECT_FALSE(calls_.contains("data:1")) << "never the application's data callback";
}

// Shutdown has to refuse new requests at once, yet wait for the running one and keep its result
// from the callbacks.
TEST_F(KorControllerTest, DestroyingWaitsForTheRunningRequestAndEndsTheUpload) {
  constexpr int kSlowMs = 1500;
  StoreIssuedPrincipal();
  emulator::Fault slow;
  slow.delayMs = kSlowMs;
  FaultAlways(emulator::kTokenPath, slow);
  // Taken before the request can start, so the time measured at the end includes the full 1500 ms
  // delay if the destructor really waited.
  const auto started = std::chrono::steady_clock::now();
  KorController& controller = Start();
  // The request must have reached the emulator before destruction begins; otherwise there might be
  // nothing running to wait for.
  ASSERT_TRUE(WaitFor([&] { return Requests() == 1; }));
  ASSERT_TRUE(WaitFor([] { return ThreadsNamed("kor-Recurring") == 1; }))
      << "the log upload runs";

  // The reset blocks until the slow request is over, so it runs on another thread while this one
  // makes requests during shutdown. Those get 0, which is no valid id since numbering starts at 1.
  std::future<void> destroyed = std::async(std::launch::async, [this] { controller_.reset(); });
  ASSERT_TRUE(WaitFor([] { return KorController::GetControllerState() == SHUTDOWN_STATE; }));
  // The controller's destructor is still waiting for the slow request.
  EXPECT_EQ(0u, controller.SignInWithoutSpinner());
  EXPECT_EQ(0u, controller.GetTeskAccessToken(Recorder("token"), nullptr));
  destroyed.get();
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kSlowMs));
  EXPECT_TRUE(calls_.entries().empty()) << "a request that ends after shutdown reports nothing";
  EXPECT_EQ(0, ThreadsNamed("kor-Recurring")) << "the log upload is joined";
}

// The configuration is set once before the controller is built with it, and the initial result
// carries the failure: kWorkflowRequired outside, kUnhandledError inside. The null workflow
// callback is what makes the controller log headless mode.
TEST_F(KorControllerTest, ARejectedConfigurationStartsNoUpload) {
  ASSERT_EQ(Code(KorStatusCode::kSuccess), lib_.SetConfig(Config()).status);
  controller_ = std::make_unique<KorController>(Config());
  const ProfileResult initial =
      controller_->InitializeProfileUpdates(Recorder("data"), nullptr, 5000);
  EXPECT_EQ(Code(KorStatusCode::kWorkflowRequired), initial.status);
  ASSERT_TRUE(initial.result);
  EXPECT_EQ(Code(KorStatusCode::kUnhandledError), initial.result->GetStatus());
  EXPECT_TRUE(Logged("InitializeProfileUpdates: invoked and running in headless mode"));
  EXPECT_EQ(0, ThreadsNamed("kor-Recurring"));
}

}  // namespace
}  // namespace zelvo::korcontroller
