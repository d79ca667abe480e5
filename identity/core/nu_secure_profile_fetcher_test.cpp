/*
 * Drives the three profile routes through the library's own call against an emulated identity
 * service and a fake keychain, and checks status, profile status, workflow, user data, what
 * remains stored and how many requests were sent. Tests set up the principal or the session first,
 * then call Profile, which flattens the library's answer into an Outcome. Request counts matter as
 * much as statuses, as they show whether an answer was built locally, came from the cache or
 * needed an exchange.
 */
#include "identity/core/nu_secure_profile_fetcher.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>

#include "identity/core/kor_app_lib_test_fixture.h"
#include "identity/core/workflow_entity.h"
#include "tests/support/kor_device_token.h"

namespace zelvo::kor::internal {
namespace {

// Adds to the configured library fixture one way to ask for a profile and one check of the
// complete sign-in workflow.
class SignInRoutingTest : public ConfiguredKorAppLibTest {
 protected:
  struct Outcome {
    std::error_code status;
    // Stays -1 when the library returns no result object, a value distinct from 0 for a workflow,
    // 4 for signed in and 9 for failure.
    int32_t profileStatus = -1;
    std::string workflow;
    std::string userInfo;
  };
  // `sequence` is this helper's own copy, so a change the library made through the pointer would
  // go unseen. A null `pendingId` sends no workflow result at all.
  Outcome Profile(GetProfileType type, int32_t sequence = 0,
                  const char* pendingId = "signin_user") {
    auto pending = pendingId != nullptr
                       ? std::make_unique<WorkflowResult>(pendingId, "", "", "MOCKED_WORKFLOW", "")
                       : nullptr;
    auto answer = lib_.GetLatestKorProfile(std::move(pending), &sequence, type);
    Outcome outcome{answer.status};
    if (answer.result) {
      outcome.profileStatus = answer.result->GetProfileStatus();
      outcome.workflow = answer.result->GetResult()->GetText();
      outcome.userInfo = answer.result->GetResult()->GetProfile().GetUserInfo();
      // The status is delivered twice, beside the result and inside it, and the two must agree.
      EXPECT_EQ(answer.status, answer.result->GetResult()->GetStatus());
    }
    return outcome;
  }
  // The outcome is the sign-in workflow.
  void ExpectSignInWorkflow(const Outcome& outcome) {
    EXPECT_EQ(Code(KorStatusCode::kWorkflowRequired), outcome.status);
    EXPECT_EQ(0, outcome.profileStatus);
    bool ok = false;
    const auto workflow = WorkflowEntity::Deserialize(outcome.workflow, ok);
    // Stops before a null pointer is used, but leaves only this helper; the calling test runs on.
    ASSERT_TRUE(ok && workflow) << outcome.workflow;
    EXPECT_EQ("lumo_auth_workflow", workflow->GetId());
    EXPECT_EQ("EMBEDDED_BROWSER_AUTH_WORKFLOW", workflow->GetType());
    EXPECT_EQ("1", workflow->GetVersion());
    EXPECT_FALSE(workflow->GetInstanceId().empty());
    EXPECT_EQ(Intercept(), workflow->GetInterceptUrl());
    ASSERT_NE(nullptr, workflow->GetInitialDimensions());
    EXPECT_EQ(800, workflow->GetInitialDimensions()->GetWidth());
    EXPECT_EQ(600, workflow->GetInitialDimensions()->GetHeight());
    const std::string& entry = workflow->GetEntryUrl();
    EXPECT_TRUE(entry.starts_with(emulator_->BaseUrl() + emulator::kAuthorizePath + "?")) << entry;
    EXPECT_EQ(kInstallerClient, emulator_test::QueryValue(entry, "client_id"));
    EXPECT_EQ("device", emulator_test::QueryValue(entry, "response_type"));
    EXPECT_EQ(Identifier(), emulator_test::QueryValue(entry, "device_id"));
    EXPECT_EQ(Intercept(), emulator_test::QueryValue(entry, "redirect_uri"));
    EXPECT_EQ("en_US", emulator_test::QueryValue(entry, "locale"));
  }
  // Text that does not parse fails the test without stopping it, so later field checks may fail as
  // well.
  static Json::Value Parse(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
    return value;
  }
};

// The first route ends in the second: no principal means a hand-back without clean-up, and the
// workflow is assembled from configuration alone, hence no request and no delete.
TEST_F(SignInRoutingTest, NoPrincipalGivesTheSignInWorkflowWithoutTraffic) {
  ExpectSignInWorkflow(Profile(kGetDeviceTokenAndProfile));
  ExpectSignInWorkflow(Profile(kGetUnauthenticatedProfile));
  EXPECT_EQ(0u, Requests());
  EXPECT_TRUE(keychain_.calls.entriesStartingWith("delete").empty()) << "nothing is removed";
}

TEST_F(SignInRoutingTest, AnUnusablePrincipalIsRemovedBeforeTheSignInWorkflow) {
  struct Case {
    const char* name;
    bool unreadable;  // else a device token the service does not know
  };
  const Case cases[] = {{"unreadable", true}, {"refused by the service (3)", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.unreadable) {
      keychain_.items[kPrincipalItem] = "not json";
    } else {
      StorePrincipal(testing_support::MakeDeviceToken({.deviceId = Identifier()}));
    }
    // Planted beside the principal to show that signing out removes this item as well.
    keychain_.items[kUserOsItem] = "os-user";
    ExpectSignInWorkflow(Profile(kGetDeviceTokenAndProfile));
    EXPECT_EQ(0u, keychain_.items.count(kPrincipalItem));
    EXPECT_EQ(0u, keychain_.items.count(kUserOsItem));
  }
}

TEST_F(SignInRoutingTest, FailedExchangesOfTheStoredDeviceToken) {
  struct Case {
    const char* name;
    int httpStatus;
    const char* body;
    KorStatusCode status;
    int32_t profileStatus;
    bool principalKept;
    bool workflow;
  };
  const Case cases[] = {
      {"password changed (34)", 400, R"({"error":"ride_ZelvoID_acct_password_update"})",
       KorStatusCode::kProfileFromStoredPrincipalFailed, 9, false, false},
      {"proxy (9)", 407, "", KorStatusCode::kProxyAuthenticationRequired, 9, true, false},
      {"server error (41)", 500, "", KorStatusCode::kProfileFromStoredPrincipalFailed, 9, true,
       false},
      {"jump (18)", 400,
       R"({"error":"ride_ZelvoID_acct_terms","jump":"https://accounts.example/terms",)"
       R"("redirect_uri":"https://installer.zelvo.invalid/terms_done"})",
       KorStatusCode::kTeskJumpUrlRequired, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stored anew for each case, because the password case removes it and the next one would find
    // no principal.
    StoreIssuedPrincipal();
    Answer(emulator::kTokenPath, c.httpStatus, c.body);
    const Outcome outcome = Profile(kGetDeviceTokenAndProfile);
    EXPECT_EQ(Code(c.status), outcome.status);
    EXPECT_EQ(c.profileStatus, outcome.profileStatus);
    EXPECT_EQ(c.principalKept, keychain_.items.count(kPrincipalItem) == 1);
    EXPECT_TRUE(outcome.userInfo.empty());
    if (c.workflow) {
      const Json::Value workflow = Parse(outcome.workflow);
      // The error reply's `jump` becomes the page to open and its `redirect_uri` the address to
      // intercept.
      EXPECT_EQ("https://accounts.example/terms", workflow["entryUrl"].asString());
      EXPECT_EQ("https://installer.zelvo.invalid/terms_done", workflow["interceptUrl"].asString());
    } else {
      EXPECT_TRUE(outcome.workflow.empty());
    }
  }
}

TEST_F(SignInRoutingTest, AStoredDeviceTokenSignsInAndLaterRequestsUseTheCache) {
  const std::string token = StoreIssuedPrincipal();
  // Empties the session so that the token found there later must have been put there by the
  // request.
  Session().ClearDeviceToken();
  const Outcome first = Profile(kGetDeviceTokenAndProfile);
  EXPECT_EQ(Code(KorStatusCode::kSuccess), first.status);
  EXPECT_EQ(4, first.profileStatus);
  EXPECT_TRUE(first.workflow.empty());
  const Json::Value info = Parse(first.userInfo);
  // The exact count catches an added field as well as a lost one.
  EXPECT_EQ(7u, info.size());
  EXPECT_EQ(config().account.userId, info["userId"].asString());
  EXPECT_EQ(config().account.email, info["email"].asString());
  EXPECT_EQ(config().account.firstName, info["firstName"].asString());
  EXPECT_EQ(config().account.lastName, info["lastName"].asString());
  EXPECT_EQ(config().account.displayName, info["displayName"].asString());
  EXPECT_EQ(config().account.countryCode, info["countryCode"].asString());
  EXPECT_EQ(config().account.accountType, info["accountType"].asString());
  EXPECT_EQ(token, Session().GetDeviceToken());
  EXPECT_EQ(Identifier(), Session().GetDeviceTokenIdentifier());
  EXPECT_EQ(config().account.userId, Session().GetTokenUserGuid());
  EXPECT_EQ(1u, Requests());

  const Outcome later = Profile(kGetAuthenticatedProfile);
  EXPECT_EQ(Code(KorStatusCode::kSuccess), later.status);
  EXPECT_EQ(first.userInfo, later.userInfo);
  EXPECT_EQ(1u, Requests()) << "the cached access token spares the request";

  // Without a cached token the exchange runs again and still fills the profile.
  ClearTokenMaps();
  // The session still holds the device token, so the route stays open; only the cache lookup
  // misses, and the count goes from 1 to 2.
  const Outcome fresh = Profile(kGetAuthenticatedProfile);
  EXPECT_EQ(Code(KorStatusCode::kSuccess), fresh.status);
  EXPECT_EQ(config().account.userId, Parse(fresh.userInfo)["userId"].asString());
  EXPECT_EQ(2u, Requests());
}

TEST_F(SignInRoutingTest, TheAuthenticatedRouteNeedsTheSessionDeviceToken) {
  StoreIssuedPrincipal();
  // The stored principal alone is not enough here: the empty session token ends the request before
  // the exchange.
  Session().ClearDeviceToken();
  const Outcome outcome = Profile(kGetAuthenticatedProfile);
  EXPECT_EQ(Code(KorStatusCode::kInvalidDeviceToken), outcome.status);
  EXPECT_EQ(9, outcome.profileStatus);
  EXPECT_EQ(0u, Requests());
}

TEST_F(SignInRoutingTest, ANumberedRequestReachesTheSignInWorkflowOnlyWhenItAsksForASignIn) {
  // No principal is stored in any of the three calls, so with sequence number 3 only the id of the
  // result decides.
  EXPECT_EQ(Code(KorStatusCode::kInvalidDeviceToken),
            Profile(kGetDeviceTokenAndProfile, 3, "signout_user").status);
  EXPECT_EQ(Code(KorStatusCode::kInvalidDeviceToken),
            Profile(kGetDeviceTokenAndProfile, 3, nullptr).status);
  ExpectSignInWorkflow(Profile(kGetDeviceTokenAndProfile, 3, "signin_user"));
}

TEST_F(SignInRoutingTest, ASignInRunsThroughTheLibrary) {
  // Has to come before the first request, because the locale is written into the entry URL when
  // the workflow is built.
  ASSERT_EQ(Code(KorStatusCode::kSuccess),
            lib_.SetAppRuntimeConfig(AppRuntimeConfig("de_DE", "Orvane", "1.0")));
  const Outcome start = Profile(kGetDeviceTokenAndProfile);
  ASSERT_EQ(Code(KorStatusCode::kWorkflowRequired), start.status);
  const Json::Value workflow = Parse(start.workflow);
  const std::string entry = workflow["entryUrl"].asString();
  EXPECT_EQ("de_DE", emulator_test::QueryValue(entry, "locale"));

  // The user signs in on the page the workflow opens; the service sends the browser back to
  // the intercept address with the device token.
  const std::string page = entry.substr(emulator_->BaseUrl().size()) + "&state=%7B%7D";
  // `page` is the entry URL without the base address; the added state is an empty JSON object, {}
  // percent-encoded.
  const auto done = SubmitSignIn(SessionOf(Get(page)), config().account.password);
  const std::string redirect = emulator_test::ReplyHeader(done, "Location");
  ASSERT_TRUE(redirect.starts_with(workflow["interceptUrl"].asString())) << redirect;

  // The result repeats the identity of the workflow that was handed out and carries the full
  // redirect address in its last argument.
  const auto processed = lib_.ProcessAuthorizationResult(
      WorkflowResult(workflow["id"].asString(), workflow["instanceId"].asString(),
                     workflow["version"].asString(), workflow["type"].asString(), redirect));
  ASSERT_EQ(Code(KorStatusCode::kSuccess), processed.status);
  // The authenticated route below depends on this token, so there is no point in going on without
  // it.
  ASSERT_FALSE(Session().GetDeviceToken().empty());

  const Outcome profile = Profile(kGetAuthenticatedProfile);
  EXPECT_EQ(Code(KorStatusCode::kSuccess), profile.status);
  EXPECT_EQ(config().account.userId, Parse(profile.userInfo)["userId"].asString());
  const auto access = lib_.TeskAccessToken();
  EXPECT_EQ(Code(KorStatusCode::kSuccess), access.status);
}

}  // namespace
}  // namespace zelvo::kor::internal
