/*
 * Drives a controller through workflow announcements and outcomes, then checks the callbacks it
 * makes, the requests the emulated server receives and the lines it logs. The announcement tests
 * queue an access-token request, hand it a failed result that carries a workflow, and read the
 * workflow back to see whether a jump address replaced its entry. The continuation test goes the
 * other way: it feeds outcomes in and checks that the query of the response decides between a
 * rerun, a report and a kept outcome. A last test runs the masking of query values on plain
 * strings, without a controller.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "identity/core/sign_in_workflow.h"
#include "signin/kor_controller.h"
#include "signin/kor_controller_test_fixture.h"
#include "signin/log_masking.h"

namespace zelvo::korcontroller {
namespace {

using kor::KorStatusCode;

// A workflow that asks for an authenticated start at `entryUrl` for `clientId` and `scope`.
std::string AuthenticatedWorkflow(const std::string& clientId, const std::string& scope,
                                  const std::string& entryUrl = "https://pages.invalid/welcome") {
  Json::Value workflow(Json::objectValue);
  workflow["id"] = "account_page";
  workflow["type"] = "EMBEDDED_BROWSER_AUTH_WORKFLOW";
  workflow["instanceId"] = "account-1";
  workflow["version"] = "1";
  workflow["entryUrl"] = entryUrl;
  workflow["interceptUrl"] = "https://intercept.invalid/done";
  workflow["initialAuth"]["clientId"] = clientId;
  workflow["initialAuth"]["scope"] = scope;
  return Json::FastWriter().write(workflow);
}

class KorControllerWorkflowTest : public KorControllerTest {
 protected:
  // An access-token request, left queued, to which a failed result brings `workflow`.
  RequestId AnnounceOnTokenRequest(const std::string& workflow) {
    // The recorder label and the request id together name an entry in calls_, so an announcement
    // for request 3 appears as "flow:3".
    const RequestId id = controller_->GetTeskAccessToken(Recorder("token"), Recorder("flow"));
    AccessTokenResult result{Code(KorStatusCode::kTeskJumpUrlRequired),
                             std::make_shared<kor::GetTeskAccessTokenApiResult>()};
    result.result->workflow = workflow;
    // Passing the result in directly makes the announcement within this call, so tests can look
    // for the "flow:" entry at once, without waiting.
    controller_->ProcessTeskResult(id, result);
    return id;
  }
  // The one-time part of an announced jump address, which no log line may hold.
  void ExpectJumpNeverLogged(const std::string& entryUrl) const {
    const size_t query = entryUrl.find("?id=");
    ASSERT_NE(std::string::npos, query) << entryUrl;
    // Skips the four characters of "?id=", so an address ending in "?id=abc" gives "abc".
    const std::string secret = entryUrl.substr(query + 4);
    // An empty string is found at position 0 of every message, so without this check each record
    // below would fail for the wrong reason.
    ASSERT_FALSE(secret.empty());
    for (const auto& record : log_->Records()) {
      EXPECT_EQ(std::string::npos, record.message.find(secret)) << record.message;
    }
  }
};

TEST_F(KorControllerWorkflowTest, AnAuthenticatedStartGetsAJumpAddress) {
  StoreIssuedPrincipal();
  Start(false);
  const RequestId id = AnnounceOnTokenRequest(AuthenticatedWorkflow(kInstallerClient, kScope));
  ASSERT_TRUE(calls_.contains("flow:" + std::to_string(id)));
  EXPECT_EQ(1u, Requests(emulator::kJumpTokenPath));
  const Json::Value announced = ParseJson(controller_->GetWorkflow(id));
  const std::string entryUrl = announced["entryUrl"].asString();
  // Searching backwards from position 0 can only match at the very start, so a result of 0 means
  // that the address begins with this prefix.
  EXPECT_EQ(0u, entryUrl.rfind(emulator_->BaseUrl() + emulator::kJumpPath + "?id=", 0)) << entryUrl;
  // The client and scope have served their purpose once the jump is made and are not passed on.
  // The instance id has to survive, because outcomes are matched to their request by it.
  EXPECT_FALSE(announced.isMember("initialAuth"));
  EXPECT_EQ("account-1", announced["instanceId"].asString());
  const std::string jumpRequest = emulator_->server().requests().To(emulator::kJumpTokenPath)[0].body;
  // The match stops at the scheme, so it does not depend on how the characters after it are
  // escaped.
  EXPECT_NE(std::string::npos, jumpRequest.find("target_redirect_uri=https"));
  ExpectJumpNeverLogged(entryUrl);
}

TEST_F(KorControllerWorkflowTest, ACachedAccessTokenMakesTheJumpAlone) {
  StoreIssuedPrincipal();
  Start(false);
  const auto fresh = lib_.TeskAccessToken();
  ASSERT_EQ(Code(KorStatusCode::kSuccess), fresh.status);
  const std::string accessToken = ParseJson(fresh.result->response)["access_token"].asString();
  ASSERT_FALSE(accessToken.empty());
  // Sets the baseline: the exchange that fetched the token is the one request counted so far. The
  // same count must still be 1 after the jump, which is counted under its own path.
  ASSERT_EQ(1u, Requests());

  const RequestId id = AnnounceOnTokenRequest(AuthenticatedWorkflow(kInstallerClient, kScope));
  EXPECT_EQ(1u, Requests()) << "no token exchange of its own";
  ASSERT_EQ(1u, Requests(emulator::kJumpTokenPath));
  const std::string jumpRequest = emulator_->server().requests().To(emulator::kJumpTokenPath)[0].body;
  // Finding the token of the earlier exchange in the jump request shows that the cached one was
  // used.
  EXPECT_NE(std::string::npos, jumpRequest.find("bearer_token=" + accessToken)) << jumpRequest;
  const std::string entryUrl = ParseJson(controller_->GetWorkflow(id))["entryUrl"].asString();
  EXPECT_EQ(0u, entryUrl.rfind(emulator_->BaseUrl() + emulator::kJumpPath + "?id=", 0)) << entryUrl;
  ExpectJumpNeverLogged(entryUrl);
}

TEST_F(KorControllerWorkflowTest, NoJumpWithoutClientAndScopeOrInAppModeOne) {
  StoreIssuedPrincipal();
  const std::string withoutScope = AuthenticatedWorkflow(kInstallerClient, "");
  Start(false);
  const RequestId id = AnnounceOnTokenRequest(withoutScope);
  // Comparing the whole text also proves that initialAuth stays in place when no jump is made.
  EXPECT_EQ(withoutScope, controller_->GetWorkflow(id)) << "announced unchanged";
  // Assigning straight from make_unique below would construct the second controller while the
  // first was still alive.
  controller_.reset();

  kor::KorAppLibConfig config = Config();
  config.AppMode = 1;
  controller_ = std::make_unique<KorController>(config);
  // Client and scope are both given this time, so of the two conditions in the test's name only
  // the mode can hold the jump back.
  const RequestId other = AnnounceOnTokenRequest(AuthenticatedWorkflow(kInstallerClient, kScope));
  EXPECT_TRUE(calls_.contains("flow:" + std::to_string(other)));
  // The emulator outlives the change of controller, so these counts cover both halves of the test.
  EXPECT_EQ(0u, Requests(emulator::kJumpTokenPath));
  EXPECT_EQ(0u, Requests(emulator::kTokenPath));
}

TEST_F(KorControllerWorkflowTest, AFailedJumpKeepsTheEntryAndLogsNoQueryValue) {
  StoreIssuedPrincipal();
  // The status is a success and only the body is unusable, so the failure arises in parsing the
  // answer, as the first expected log line shows.
  Answer(emulator::kJumpTokenPath, 200, "not json");
  Start(false);
  // The entry address has a query value of its own, which gives the fallback path something that
  // could show up in the log.
  const std::string workflow =
      AuthenticatedWorkflow(kInstallerClient, kScope, "https://pages.invalid/p?code=one-time-1");
  const RequestId id = AnnounceOnTokenRequest(workflow);
  EXPECT_EQ(workflow, controller_->GetWorkflow(id));
  EXPECT_TRUE(Logged("ParseJumpUrl: Parsing jump url was unsuccessful"));
  EXPECT_TRUE(Logged("NotifyWorkflow: Error creating jump url"));
  for (const auto& record : log_->Records()) {
    EXPECT_EQ(std::string::npos, record.message.find("one-time-1")) << record.message;
  }
}

TEST_F(KorControllerWorkflowTest, ContinuingChoosesRetryReportOrContinue) {
  Start();
  ASSERT_TRUE(WaitForCall("workflow:1"));
  // A sign-in request: a later run of it without a session device token leaves the kept
  // outcome where it is.
  ASSERT_EQ(2u, controller_->SignInWithoutSpinner());
  ASSERT_TRUE(WaitForCall("workflow:2"));
  const std::string signInInstance = kor::internal::kSignInWorkflowInstanceId;
  // Only two parts vary: the instance selects the request, and the query of the response selects
  // what happens to it.
  const auto outcome = [&](const std::string& instance, const std::string& response) {
    return kor::WorkflowResult("lumo_auth_workflow", instance, "1", "T", response);
  };

  // Retry beats report: the sign-in starts afresh and announces its workflow again.
  controller_->ContinueRequestAfterWorkflow(
      outcome(signInInstance, "https://i.invalid/?retry_request=true&retry_request=false"));
  // calls_ has not been cleared since the first announcement, so a count of 2 means exactly one
  // more. The rerun is not finished when the call returns, hence the wait.
  EXPECT_TRUE(testing_support::WaitFor([&] { return calls_.count("workflow:2") == 2; }));

  // Report: the request's own data callback, then the application's.
  controller_->ContinueRequestAfterWorkflow(outcome(signInInstance, "https://i.invalid/?retry_request=false"));
  EXPECT_TRUE(calls_.contains("data:2"));

  // Continue: the outcome waits for the next run, which without a session device token ends
  // without taking it; a sign-out takes the fixed sign-out result's place.
  controller_->ContinueRequestAfterWorkflow(outcome(signInInstance, "https://i.invalid/?code=1"));
  // Taking the outcome also removes it, so each later check sees only what its own call left
  // behind.
  std::unique_ptr<kor::WorkflowResult> kept = controller_->TakeWorkflowResultForTesting(2);
  ASSERT_TRUE(kept);
  EXPECT_EQ("https://i.invalid/?code=1", kept->GetResponse());
  controller_->ContinueRequestAfterWorkflow(
      outcome(signInInstance, "kor_lib://x?trigger_code=signout_menu_click"));
  kept = controller_->TakeWorkflowResultForTesting(2);
  ASSERT_TRUE(kept);
  EXPECT_EQ("signout_user_without_confirmation", kept->GetId());
  EXPECT_EQ("kor_lib://workflow_result?trigger_code=workflow_module_signout_action",
            kept->GetResponse());
  // With a report flag the sign-out is reported, and nothing waits for a next run.
  controller_->ContinueRequestAfterWorkflow(
      outcome(signInInstance, "kor_lib://x?retry_request=false&trigger_code=signout_menu_click"));
  // One entry comes from the plain report above and one from this call.
  EXPECT_EQ(2u, calls_.count("data:2"));
  EXPECT_FALSE(controller_->TakeWorkflowResultForTesting(2));

  // Report on an access-token request reaches only its own data callback.
  const RequestId token = AnnounceOnTokenRequest(
      R"({"id": "page", "type": "T", "instanceId": "token-page", "entryUrl": "https://x.invalid/"})");
  // Its own run, made at once, reports its failure first.
  ASSERT_TRUE(WaitForCall("token:" + std::to_string(token)));
  // Cleared only after the request's own failure has arrived; a late entry would upset the exact
  // comparison below.
  calls_.clear();
  controller_->ContinueRequestAfterWorkflow(outcome("token-page", "https://i.invalid/?retry_request=false"));
  // Comparing the complete list also shows that the application's data callback was not called.
  EXPECT_EQ(std::vector<std::string>{"token:" + std::to_string(token)}, calls_.entries());

  // An instance no request announced changes nothing.
  calls_.clear();
  controller_->ContinueRequestAfterWorkflow(outcome("nobody", "https://i.invalid/?retry_request=true"));
  EXPECT_TRUE(calls_.entries().empty());
  // A failed lookup must not be carried on as if it had found a request numbered 0.
  EXPECT_FALSE(Logged("ContinueRequestAfterWorkflow: invoked on request id: 0"));

  // Only a sign-in outcome is a sign-out: an access-token request keeps its outcome as it is.
  controller_->ContinueRequestAfterWorkflow(
      outcome("token-page", "kor_lib://x?trigger_code=signout_menu_click"));
  kept = controller_->TakeWorkflowResultForTesting(token);
  ASSERT_TRUE(kept);
  EXPECT_EQ("kor_lib://x?trigger_code=signout_menu_click", kept->GetResponse());
}

TEST(LogMaskingTest, QueryValuesAreMaskedWhereverTheyStand) {
  struct Case {
    std::string text;
    std::string masked;
  };
  // The rows cover each place where a value ends: at "&", "#", a quote-free space or the end of
  // the text. A name without "=" and a name with nothing after it stay as they are, so
  // "?flag&empty=" comes back unchanged.
  const std::vector<Case> cases = {
      {"https://h/tesk/jump/v1?id=abc", "https://h/tesk/jump/v1?id=****"},
      {R"({"entryUrl": "https://h/p?a=1&b=two#f", "x": 1})", R"({"entryUrl": "https://h/p?a=****&b=****#f", "x": 1})"},
      {"https://h/done?device_token=ey.J.x end", "https://h/done?device_token=**** end"},
      {"no address here", "no address here"},
      {"https://h/p?flag&empty=", "https://h/p?flag&empty="},
  };
  for (const Case& test : cases) EXPECT_EQ(test.masked, MaskQueryValues(test.text)) << test.text;
}

}  // namespace
}  // namespace zelvo::korcontroller
