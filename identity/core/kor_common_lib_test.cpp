/*
 * Checks the token and principal operations through the public interface with the library
 * configured, using the emulator as identity service and a fake keychain as store. The tests
 * follow a device token through its life: taken from a redirect, stored, exchanged for an access
 * token, answered from the cache, and removed once the service refuses it. Request counts show
 * which answers needed the service, and keychain and session contents show what a call left
 * behind.
 */
#include "identity/core/kor_common_lib.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "identity/core/kor_app_lib_test_fixture.h"
#include "tests/support/kor_device_token.h"

namespace zelvo::kor::internal {
namespace {

class KorCommonLibTest : public ConfiguredKorAppLibTest {
 protected:
  // A response without an access_token member gives an empty text, so a test that needs a real
  // token has to check for that.
  static std::string AccessTokenOf(const std::string& response) {
    Json::Value value;
    Json::Reader().parse(response, value);
    return value.get("access_token", "").asString();
  }
  // Only the response varies between cases; KorCommonLib::ProcessAuthorizationResult reads no
  // other field.
  WorkflowResult Redirect(const std::string& response) const {
    return WorkflowResult("lumo_auth_workflow", "instance", "1", "EMBEDDED_BROWSER_AUTH_WORKFLOW",
                          response);
  }
};

TEST_F(KorCommonLibTest, AccessTokenForTheStoredDeviceTokenAndThenFromTheCache) {
  const auto none = lib_.TeskAccessToken();
  EXPECT_EQ(Code(KorStatusCode::kPrincipalNotFound), none.status);
  ASSERT_TRUE(none.result);
  EXPECT_TRUE(none.result->response.empty());
  // The same missing principal is reported differently here: the cached lookup gives
  // kGenericFailure, the exchange above kPrincipalNotFound.
  const auto noCache = lib_.TeskCachedAccessToken();
  EXPECT_EQ(Code(KorStatusCode::kGenericFailure), noCache.status);
  EXPECT_TRUE(
      Logged("TeskCachedAccessToken - Cached access token fetch status: "
             "TESKConnectorStatus:41"));
  EXPECT_EQ(0u, Requests());

  StoreIssuedPrincipal();
  const auto fresh = lib_.TeskAccessToken();
  ASSERT_EQ(Code(KorStatusCode::kSuccess), fresh.status);
  const std::string accessToken = AccessTokenOf(fresh.result->response);
  EXPECT_FALSE(accessToken.empty());
  EXPECT_TRUE(fresh.result->workflow.empty());
  EXPECT_EQ(1u, Requests());

  const auto cached = lib_.TeskCachedAccessToken();
  EXPECT_EQ(Code(KorStatusCode::kSuccess), cached.status);
  EXPECT_EQ(accessToken, *cached.result);
  // The count is still 1 from the exchange above, which also filled the cache.
  EXPECT_EQ(1u, Requests()) << "the cache answers without a request";
}

TEST_F(KorCommonLibTest, ARefusedDeviceTokenSignsTheUserOut) {
  struct Case {
    const char* name;
    bool issued;  // a token the service knows, refused by a scripted answer
    const char* error;
  };
  const Case cases[] = {
      {"password changed (34)", true, "ride_ZelvoID_acct_password_update"},
      {"unknown to the service (3)", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An issued token would be accepted, so its refusal has to be scripted. The other token is
    // well formed but was never issued, and the emulator refuses it unaided.
    if (c.issued) {
      StoreIssuedPrincipal();
      Answer(emulator::kTokenPath, 400, std::string(R"({"error":")") + c.error + "\"}");
    } else {
      StorePrincipal(testing_support::MakeDeviceToken({.deviceId = Identifier()}));
    }
    // Placed by hand because storing a principal does not write this item; without it the later
    // count of 0 would prove nothing.
    keychain_.items[kUserOsItem] = "os-user";
    const auto result = lib_.TeskAccessToken();
    // The status is that of the sign-out, so both kinds of refusal end in the same code.
    EXPECT_EQ(Code(KorStatusCode::kInvalidDeviceToken), result.status);
    ASSERT_TRUE(result.result);
    EXPECT_TRUE(result.result->response.empty());
    EXPECT_EQ(0u, keychain_.items.count(kPrincipalItem));
    EXPECT_EQ(0u, keychain_.items.count(kUserOsItem));
    EXPECT_EQ(Code(KorStatusCode::kPrincipalNotFound), lib_.TeskAccessToken().status);
  }
}

TEST_F(KorCommonLibTest, ContinueToken) {
  const auto invalid = lib_.TeskContinueToken("access", "", "scope", "", "");
  EXPECT_EQ(Code(KorStatusCode::kInvalidParam), invalid.status);
  EXPECT_FALSE(invalid.result);
  EXPECT_EQ(Code(KorStatusCode::kInvalidParam),
            lib_.TeskContinueToken("", "client", "", "", "").status);
  EXPECT_EQ(0u, Requests(emulator::kJumpTokenPath));

  StoreIssuedPrincipal();
  const std::string accessToken = AccessTokenOf(lib_.TeskAccessToken().result->response);
  const auto jump = lib_.TeskContinueToken(accessToken, kInstallerClient, "", "", "");
  EXPECT_EQ(Code(KorStatusCode::kSuccess), jump.status);
  ASSERT_TRUE(jump.result);
  EXPECT_NE(std::string::npos, jump.result->response.find("\"jump\""));

  // Too many requests: the Retry-After text is kept for the caller.
  Answer(emulator::kJumpTokenPath, 429, "", {{"Retry-After", "120"}});
  // The arguments are those that just succeeded, so the new status can only come from the scripted
  // 429.
  const auto busy = lib_.TeskContinueToken(accessToken, kInstallerClient, "", "", "");
  EXPECT_EQ(Code(KorStatusCode::kTeskTooManyRequests), busy.status);
  ASSERT_TRUE(busy.result);
  EXPECT_NE(std::string::npos, busy.result->response.find("120"));
}

TEST_F(KorCommonLibTest, OnlyTheRedirectToTheInterceptAddressStoresADeviceToken) {
  const std::string token = SignIn();
  const std::string query = "?device_token=" + token;
  const std::string refused[] = {
      "https://evil.example/" + query,
      "https://evil.example/?next=" + Intercept() + query,
      Intercept() + ".evil" + query,
      Intercept() + ".evil/" + query,
      Intercept() + ":8443" + query,
      "http" + Intercept().substr(5) + query,
      "https://user@" + Intercept().substr(8) + query,
      Intercept() + "?error=access_denied",
      Intercept() + "?state=1",
      "",
  };
  for (const std::string& response : refused) {
    SCOPED_TRACE(response);
    const auto result = lib_.ProcessAuthorizationResult(Redirect(response));
    EXPECT_EQ(Code(KorStatusCode::kParsingError), result.status);
    ASSERT_TRUE(result.result);
  }
  // Checked once after the loop, which covers all ten responses, in the keychain and in session
  // memory.
  EXPECT_EQ(0u, keychain_.items.count(kPrincipalItem));
  EXPECT_TRUE(Session().GetDeviceToken().empty());

  // The query is the one refused above, so the address alone makes the difference.
  const auto accepted = lib_.ProcessAuthorizationResult(Redirect(Intercept() + query));
  EXPECT_EQ(Code(KorStatusCode::kSuccess), accepted.status);
  EXPECT_EQ(1u, keychain_.items.count(kPrincipalItem));
  EXPECT_EQ(1u, keychain_.items.count(kUserOsItem));
  EXPECT_EQ(token, Session().GetDeviceToken());
  EXPECT_EQ(Identifier(), Session().GetDeviceTokenIdentifier());
  const auto principal = lib_.GetPrincipal();
  EXPECT_EQ(Code(KorStatusCode::kSuccess), principal.status);
  ASSERT_TRUE(principal.result);
  EXPECT_EQ(token, principal.result->deviceToken);
  EXPECT_EQ(Identifier(), principal.result->identifier);
  // SavePrincipal received only the token and the identifier, so the user ID has to be derived
  // from those.
  EXPECT_EQ(config().account.userId, principal.result->userId);
}

TEST_F(KorCommonLibTest, GetPrincipalWithoutOneIsNotFound) {
  const auto principal = lib_.GetPrincipal();
  EXPECT_EQ(Code(KorStatusCode::kPrincipalNotFound), principal.status);
  // The result is null here, whereas TeskAccessToken returns an empty object for the same status.
  EXPECT_FALSE(principal.result);
}

}  // namespace
}  // namespace zelvo::kor::internal
