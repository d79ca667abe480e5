/*
 * Exercises TESKConnector against an emulator of the identity service while a recorder keeps what
 * the connector builds. Tests on the fixture make a call and then look at sent_ for the built
 * request, at Received for what arrived, and at log_ for the messages. Answer sets the reply of an
 * endpoint, so that refusals and failures can be played at will. The plain tests at the end of the
 * error part run the free parsing functions over tables. Where a test asks whether an out text was
 * touched, it fills the text beforehand and looks for the filling afterwards.
 */
#include "identity/core/tesk_connector.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "identity/core/identity_settings.h"
#include "identity/core/tesk_test_fixture.h"
#include "identity/core/workflow_entity.h"
#include "identity/infra/text_encoding.h"
#include "tests/support/auth_proxy.h"
#include "tests/support/kor_device_token.h"

namespace zelvo::kor::internal {
namespace {

using testing_support::MakeDeviceToken;

// Put into out texts before a call: finding it again shows that the call wrote nothing, which an
// empty start could not tell from a text that was cleared.
constexpr char kBefore[] = "before";
constexpr char kOtherClient[] = "OtherClient_v2";

// Uses the library's own encoder, so an expectation built with it shows where a value stands in
// the form but not that the encoding is right. Rows with written-out results, such as r%2f1+%2bx
// for "r/1 +x", check the encoding itself.
std::string Encoded(const std::string& text) {
  std::string out;
  FormUrlEncode(text.c_str(), out);
  return out;
}

// `call` is given the connector instead of capturing one, because the loop makes a new one for
// each row. `path` serves both as the end of the expected address and as the key to what the
// emulator received.
struct RequestCase {
  std::string name;
  std::function<TESKConnectorStatus(TESKConnector&)> call;
  std::string path;
  HttpHeaderList headers;
  std::string body;
};

// Compares whole bodies and header lists, so a pair that is added, dropped or moved in the
// connector fails its row.
TEST_F(TeskConnectorTest, EachRequestSendsItsFormAndHeadersInOrder) {
  const std::string deviceToken = MakeDeviceToken();
  const std::string client = std::string("client_id=") + kInstallerClient;
  // The three pairs that GrantForm appends, in its order. The comma of the scope is written as
  // %2c, in the lower-case hex that the encoder produces.
  const std::string credentials =
      client + "&client_secret=" + Encoded(Secret()) + "&scope=openid%2cZelvoID";
  // Shared by the three grants only; the profile, revocation and continue-token rows spell out
  // their own lists, which have no Connection header.
  const HttpHeaderList grantHeaders = {{"Content-Type", "application/x-www-form-urlencoded"},
                                       {"X-TESK-ClientId", kInstallerClient},
                                       {"Connection", "close"},
                                       {"User-Agent", UserAgent()}};
  // The rows' closures write into this text by reference, so it is declared before them. Its
  // content is not checked, as the test is about what is sent.
  std::string out;
  const std::vector<RequestCase> cases = {
      {"refresh grant",
       [&](TESKConnector& c) { return c.FetchAccessTokenFromRefreshTokenInternal("r/1 +x", out); },
       emulator::kTokenPath, grantHeaders,
       "grant_type=refresh_token&refresh_token=r%2f1+%2bx&" + credentials + "&locale=en_US"},
      {"device grant",
       [&](TESKConnector& c) {
         return c.FetchAccessTokenFromDeviceTokenInternal(deviceToken, "dev 1", out);
       },
       emulator::kTokenPath, grantHeaders,
       "grant_type=device&device_id=dev+1&device_token=" + Encoded(deviceToken) + "&" +
           credentials + "&locale=en_US"},
      {"code grant",
       [&](TESKConnector& c) { return c.FetchAccessTokenForAuthCodeInternal("c=1", out); },
       emulator::kTokenPath, grantHeaders,
       "grant_type=authorization_code&code=c%3d1&" + credentials},
      {"profile",
       [&](TESKConnector& c) { return c.FetchProfile("a+1", out); },
       emulator::kProfilePath,
       {{"Content-Type", "application/x-www-form-urlencoded"}, {"User-Agent", UserAgent()}},
       "bearer_token=a%2b1"},
      {"revocation",
       [&](TESKConnector& c) { return c.RevokeDeviceToken(deviceToken); },
       emulator::kInvalidateTokenPath,
       {{"X-TESK-ClientId", kInstallerClient},
        {"Content-Type", "application/x-www-form-urlencoded"},
        {"User-Agent", UserAgent()}},
       "token_type=device_token&token=" + Encoded(deviceToken) + "&" + client + "&cascading=all"},
      // The header names the target client; an empty target scope is left out.
      {"continue token",
       [&](TESKConnector& c) {
         return c.FetchContinueToken("a1", kOtherClient, "", "https://x.invalid/done", "code", out);
       },
       emulator::kJumpTokenPath,
       {{"Content-Type", "application/x-www-form-urlencoded"},
        {"X-TESK-ClientId", kOtherClient},
        {"User-Agent", UserAgent()}},
       std::string("bearer_token=a1&target_client_id=") + kOtherClient + "&" + client +
           "&target_redirect_uri=https%3a%2f%2fx.invalid%2fdone&target_response_type=code"
           "&locale=en_US"},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder gathers over calls, so it is emptied for the count of one to hold. The
    // emulator's list is not emptied, hence the count taken first: the grants share one path, and
    // by the third row it already holds the requests of the first two.
    sent_.clear();
    const size_t before = Received(c.path).size();
    auto connector = Connector();
    // The status is ignored, since the made-up tokens need not be accepted for the request to be
    // right.
    c.call(*connector);
    // An assertion, not an expectation, because the next lines index the element.
    ASSERT_EQ(1u, sent_.size());
    EXPECT_EQ(emulator_->BaseUrl() + c.path, sent_[0].url);
    EXPECT_EQ(c.headers, sent_[0].headers);
    EXPECT_EQ(c.body, sent_[0].body);
    // What arrived is what was built.
    const auto received = Received(c.path);
    // Exactly one more than before shows that the call was sent once and that back() is this row's
    // request.
    ASSERT_EQ(before + 1, received.size());
    EXPECT_EQ(c.body, received.back().body);
    EXPECT_EQ(UserAgent(), received.back().Header("User-Agent"));
  }
}

TEST_F(TeskConnectorTest, LocaleComesFromTheRuntimeConfigurationUnlessItIsEmpty) {
  auto connector = Connector();
  std::string out;
  // Set after the connector was made, so the result also shows that the locale is read at each
  // call and not kept from construction.
  KorLibFactory::SetAppRuntimeConfig(std::make_unique<AppRuntimeConfig>("fr_FR", "", ""));
  connector->FetchAccessTokenFromDeviceTokenInternal(MakeDeviceToken(), kDevice, out);
  connector->FetchContinueToken("a1", kOtherClient, "", "", "", out);
  connector->FetchAccessTokenFromRefreshTokenInternal("r1", out);
  // The locale is the value under test; the other two are filled so that the configuration itself
  // is not blank.
  KorLibFactory::SetAppRuntimeConfig(std::make_unique<AppRuntimeConfig>("", "x", "y"));
  connector->FetchAccessTokenFromDeviceTokenInternal(MakeDeviceToken(), kDevice, out);
  // Guards the indexing below: three requests under fr_FR and a fourth under the configuration
  // without a locale.
  ASSERT_EQ(4u, sent_.size());
  // The locale is looked for at the end of the body because both GrantForm and FetchContinueToken
  // add it last.
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(sent_[i].body.ends_with("&locale=fr_FR")) << i;
  EXPECT_TRUE(sent_[3].body.ends_with("&locale=en_US"));
}

// Covers the checks that come before Send. Each refusal has to leave the out text alone and to
// cause no traffic.
TEST_F(TeskConnectorTest, MissingInputsAreRefusedBeforeAnythingIsSent) {
  TESKConnector noRecord(nullptr, Recorder());
  // Only the secret is missing from this record, so a refusal can be put down to it and not to the
  // id, the scope or the address.
  TESKConnector noSecret(std::make_unique<TESKClientConfig>(
                             TESKClientConfig{kInstallerClient, "", kScope, emulator_->BaseUrl()}),
                         Recorder());
  auto connector = Connector();
  std::string out = kBefore;
  // Closures let one loop run methods with different parameters. They refer to the connectors and
  // `out` above, which outlive the loop.
  const std::vector<std::pair<std::string, std::function<TESKConnectorStatus()>>> calls = {
      {"refresh, no record",
       [&] { return noRecord.FetchAccessTokenFromRefreshTokenInternal("r", out); }},
      {"device, no record",
       [&] { return noRecord.FetchAccessTokenFromDeviceTokenInternal("t", "d", out); }},
      {"code, no secret", [&] { return noSecret.FetchAccessTokenForAuthCodeInternal("c", out); }},
      {"device, no secret",
       [&] { return noSecret.FetchAccessTokenFromDeviceTokenInternal("t", "d", out); }},
      {"revoke, no record", [&] { return noRecord.RevokeDeviceToken("t"); }},
      {"continue, no target",
       [&] { return connector->FetchContinueToken("a", "", "s", "u", "t", out); }},
      {"continue, no access token",
       [&] { return connector->FetchContinueToken("", kOtherClient, "s", "u", "t", out); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(kTeskMissingInput, call()) << name;

  // The credentials are complete here, so the call gets as far as the device id check, which
  // answers with another status than the rows above and leaves a log line.
  EXPECT_EQ(kTeskInternalError,
            connector->FetchAccessTokenFromDeviceTokenInternal(MakeDeviceToken(), "", out));
  EXPECT_TRUE(log_->Contains("Device ID not found in FetchAccessTokenFromDeviceTokenInternal"));
  // Both ends are checked: no request was built, and the server saw none.
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(kBefore, out);
  EXPECT_TRUE(emulator_->server().requests().All().empty());
}

TEST_F(TeskConnectorTest, RequestThatCannotBeMadeIsAnInternalFailure) {
  // This creator makes no request object, which is the one way for Send to return false. The
  // client record is complete, so the calls get past the credentials check and reach it.
  TESKConnector connector(KorLibFactory::CreateTESKClientConfig("", "", ""),
                          [](const std::string&, const HttpHeaderList&, const QueryParameterList&,
                             const std::string&) { return std::unique_ptr<HttpRequest>(); });
  std::string out = kBefore;
  EXPECT_EQ(kTeskInternalError, connector.FetchAccessTokenFromRefreshTokenInternal("r", out));
  // Has to stand before the device grant: the refresh grant reports the failure without logging,
  // while the next call writes the very line that must be absent here.
  EXPECT_FALSE(log_->Contains("HttpRequest instance not found"));
  EXPECT_EQ(kTeskInternalError, connector.FetchAccessTokenFromDeviceTokenInternal("t", "d", out));
  EXPECT_TRUE(
      log_->Contains("HttpRequest instance not found in FetchAccessTokenFromDeviceTokenInternal"));
  // The profile call asks for no credentials but meets the same missing request, and it maps it to
  // the same status.
  EXPECT_EQ(kTeskInternalError, connector.FetchProfile("a", out));
  // One check for all three calls, as none of them may write without an answer.
  EXPECT_EQ(kBefore, out);
}

// One played reply and what the device grant has to make of it: `httpStatus`, `headers` and `body`
// go to the emulator, the rest is compared after the call.
struct OutcomeCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters and digits
  // only.
  std::string name;
  int httpStatus;
  emulator::HeaderList headers;
  std::string body;
  TESKConnectorStatus expected;
  std::string out;  // what the out text holds afterwards
  // Looked for only when it is not empty; an empty one says nothing about the log.
  std::string logLine;
};

// Joins the fixture with a parameter, so each row runs as a test of its own with a fresh set-up
// and can be picked by name.
class TeskOutcomeTest : public TeskConnectorTest,
                        public testing::WithParamInterface<OutcomeCase> {};

TEST_P(TeskOutcomeTest, DeviceGrantOutcomeGivesItsStatusAndText) {
  const OutcomeCase& c = GetParam();
  Answer(emulator::kTokenPath, c.httpStatus, c.body, c.headers);
  std::string out = kBefore;
  // The device grant stands for the code grant and the continue token as well, which reach the
  // same mapping through SendForm.
  EXPECT_EQ(c.expected,
            Connector()->FetchAccessTokenFromDeviceTokenInternal(MakeDeviceToken(), kDevice, out));
  EXPECT_EQ(c.out, out);
  if (!c.logLine.empty()) {
    EXPECT_TRUE(log_->Contains(c.logLine)) << c.logLine;
  }
}

// The name that the connector puts at the start of its log lines; a change on either side alone
// fails the rows that check them.
constexpr char kFunction[] = "FetchAccessTokenFromDeviceTokenInternal";
const std::string kTokens = R"({"access_token":"a","refresh_token":"r","expires_in":60000})";
// Only 200, 400 and 429 may write the out text, so every other row expects the filling back, even
// 204, which is a success. The two 429 rows differ in their header: 120 becomes JSON text in the
// writer's layout with a tab, while a date clears the text. The 400 rows keep the body whole
// whether or not its error name is known.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, TeskOutcomeTest,
    testing::Values(OutcomeCase{"Ok", 200, {}, kTokens, kTeskSuccess, kTokens, ""},
                    OutcomeCase{"NoContent", 204, {}, "", kTeskSuccess, kBefore, ""},
                    OutcomeCase{"InvalidGrant",
                                400,
                                {},
                                R"({"error":"invalid_grant"})",
                                kTeskInvalidGrant,
                                R"({"error":"invalid_grant"})",
                                std::string(kFunction) +
                                    " : Got http error 400 with Error response invalid_grant"},
                    OutcomeCase{"UnknownErrorName",
                                400,
                                {},
                                R"({"error":"no_such_thing"})",
                                kTeskUnknownError,
                                R"({"error":"no_such_thing"})",
                                ""},
                    OutcomeCase{"ErrorBodyNotJson",
                                400,
                                {},
                                "<html>bad</html>",
                                kTeskUnknownError,
                                "<html>bad</html>",
                                ""},
                    OutcomeCase{"Unauthorized",
                                401,
                                {},
                                R"({"error":"invalid_token"})",
                                kTeskUnauthorized,
                                kBefore,
                                std::string(kFunction) +
                                    " : Http error 401 occurred with Error response invalid_token"},
                    OutcomeCase{"Forbidden", 403, {}, "", kTeskOtherFailure, kBefore, ""},
                    OutcomeCase{"ProxyAuthentication",
                                407,
                                {{"Proxy-Authenticate", "Basic realm=\"x\""}},
                                "",
                                kTeskProxyAuthenticationRequired,
                                kBefore,
                                ""},
                    OutcomeCase{
                        "RetryAfterSeconds",
                        429,
                        {{"Retry-After", "120"}},
                        "slow down",
                        kTeskTooManyRequests,
                        "{\n\t\"Retry-After\" : 120\n}",
                        "ExtractRetryAfterValueFromTeskResponseHeader : Got http error 429 with "
                        "Retry-After"},
                    OutcomeCase{"RetryAfterDate",
                                429,
                                {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}},
                                "",
                                kTeskTooManyRequests,
                                "",
                                ""},
                    OutcomeCase{"ServerError",
                                500,
                                {},
                                R"({"error":"boom"})",
                                kTeskOtherFailure,
                                kBefore,
                                std::string(kFunction) +
                                    " : Http error 500 occurred with Error response boom"}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

TEST_F(TeskConnectorTest, RefreshGrantTakesEveryBadRequestAsARefusal) {
  auto connector = Connector();
  std::string out = kBefore;
  // invalid_client has a status of its own in the table of error names, so kTeskAccessDenied shows
  // that this grant does not consult the table.
  Answer(emulator::kTokenPath, 400, R"({"error":"invalid_client"})");
  EXPECT_EQ(kTeskAccessDenied, connector->FetchAccessTokenFromRefreshTokenInternal("r", out));
  EXPECT_EQ(R"({"error":"invalid_client"})", out);
  // The refresh grant handles 429 in its own code and not through RequestOutcome, so the
  // Retry-After text is checked here again.
  Answer(emulator::kTokenPath, 429, "", {{"Retry-After", "7"}});
  EXPECT_EQ(kTeskTooManyRequests, connector->FetchAccessTokenFromRefreshTokenInternal("r", out));
  EXPECT_EQ("{\n\t\"Retry-After\" : 7\n}", out);
  // The call before left its Retry-After text in `out`; it is filled anew so that the 500 can be
  // seen to leave it alone.
  out = kBefore;
  Answer(emulator::kTokenPath, 500, "");
  EXPECT_EQ(kTeskOtherFailure, connector->FetchAccessTokenFromRefreshTokenInternal("r", out));
  EXPECT_EQ(kBefore, out);
}

TEST_F(TeskConnectorTest, ProfileHandsOutTheBodyOfAnAnswerOrOfATooManyRequests) {
  auto connector = Connector();
  std::string profile;
  // An assertion, because the body is parsed next. This first call gets the emulator's own answer,
  // whose address has to be that of the configured account.
  ASSERT_EQ(kTeskSuccess, connector->FetchProfile(AccessToken(), profile));
  EXPECT_EQ(config().account.email, Parsed(profile)["email"].asString());

  profile = kBefore;
  // A 500 returns before the body is copied, so "down" must not come out.
  Answer(emulator::kProfilePath, 500, "down");
  EXPECT_EQ(kTeskOtherFailure, connector->FetchProfile("a", profile));
  EXPECT_EQ(kBefore, profile);
  // A 429 is let through to the copy, so the raw body comes out together with the failure status.
  Answer(emulator::kProfilePath, 429, "later");
  EXPECT_EQ(kTeskTooManyRequests, connector->FetchProfile("a", profile));
  EXPECT_EQ("later", profile);
  // The line stems from the 429: the call with 500 had already returned before the place where it
  // is logged, and the first call was answered with 200.
  EXPECT_TRUE(log_->Contains("Http error occurred in FetchProfile"));
}

TEST_F(TeskConnectorTest, ContinueTokenOfTheServiceLeadsToItsJumpAddress) {
  // The second client is the target of the token, so the list has to hold two before it is
  // indexed.
  ASSERT_GE(config().clients.size(), 2u);
  auto connector = Connector();
  std::string response;
  ASSERT_EQ(kTeskSuccess, connector->FetchContinueToken(AccessToken(), config().clients[1].id, "",
                                                        "", "", response));
  std::string jump;
  ASSERT_EQ(kTeskSuccess, connector->ParseTESKFetchContinueTokenResponse(response, jump));
  // Only the start is compared; what follows the jump path is for the service to fill in.
  EXPECT_TRUE(jump.starts_with(emulator_->BaseUrl() + emulator::kJumpPath)) << jump;
}

TEST_F(TeskConnectorTest, StoredProxyCredentialsPassTheProxy) {
  testing_support::AuthProxy proxy("proxy user", "pa:ss");
  // Both settings are named locals, so they stay in force for all requests of the test and end
  // with it.
  const testing_support::ScopedEnvironment useProxy("http_proxy", proxy.Url().c_str());
  const testing_support::ScopedEnvironment noBypass("no_proxy", "");
  auto connector = Connector();
  const std::string deviceToken = DeviceTokenOfTheAccount();
  std::string out;
  // Nothing has been stored yet, so the proxy turns the request away and the service is not
  // reached.
  EXPECT_EQ(kTeskProxyAuthenticationRequired,
            connector->FetchAccessTokenFromDeviceTokenInternal(deviceToken, kDevice, out));

  // The same connector is used afterwards, since Send loads the credentials for every request. The
  // mode 1 is the connector's kStorageMode, so both sides work on the same kind of storage.
  ASSERT_EQ(kSecureStorageSuccess, KorLibFactory::CreateStorageManager(1)->SaveProxyCredentials(
                                       "proxy user", "pa:ss", false));
  EXPECT_EQ(kTeskSuccess,
            connector->FetchAccessTokenFromDeviceTokenInternal(deviceToken, kDevice, out));
  // One, although two requests were made: the first carried no credentials.
  EXPECT_EQ(1u, proxy.AuthorizedCount());
  EXPECT_FALSE(Parsed(out)["access_token"].asString().empty());
}

TEST_F(TeskConnectorTest, TokenParserReadsEveryMemberOrRefusesTheText) {
  auto connector = Connector();
  TESKTokenResponse record;
  // userId is a number and displayName a truth value in this text, yet the record holds "42" and
  // "true": simple values are turned into text. Compare the object given for access_token further
  // down, which is refused.
  ASSERT_EQ(kTeskSuccess,
            connector->ParseTESKFetchAccessTokenResponse(
                R"({"access_token":"a","refresh_token":"r","expires_in":3600000,"jump":"j",
                    "error":"e","redirect_uri":"u","userId":42,"email":"m","last_name":"l",
                    "first_name":"f","account_type":"type1","countryCode":"DE",
                    "displayName":true})",
                record));
  EXPECT_EQ("a", record.accessToken);
  EXPECT_EQ("r", record.refreshToken);
  // In the record this is a number, kept as the service wrote it and not converted to another
  // unit.
  EXPECT_EQ(3600000u, record.expiresIn);
  EXPECT_EQ("j", record.jumpUrl);
  EXPECT_EQ("e", record.error);
  EXPECT_EQ("u", record.redirectUri);
  EXPECT_EQ("42", record.userId);
  EXPECT_EQ("m", record.email);
  EXPECT_EQ("l", record.lastName);
  EXPECT_EQ("f", record.firstName);
  EXPECT_EQ("type1", record.accountType);
  EXPECT_EQ("DE", record.countryCode);
  EXPECT_EQ("true", record.displayName);

  // An empty object empties the record.
  ASSERT_EQ(kTeskSuccess, connector->ParseTESKFetchAccessTokenResponse("{}", record));
  EXPECT_EQ("", record.accessToken);
  EXPECT_EQ("", record.displayName);
  EXPECT_EQ(0u, record.expiresIn);

  // The texts that cannot be read as an object of usable members all give kTeskParseFailed. In the
  // row with -5 the access token itself is fine, so the later check shows that it is not handed
  // out when another member is refused.
  const std::vector<std::pair<std::string, TESKConnectorStatus>> refused = {
      {"", kTeskMissingInput},
      {"not json", kTeskParseFailed},
      {"[1, 2]", kTeskParseFailed},
      {R"({"expires_in": -5, "access_token": "kept out"})", kTeskParseFailed},
      {R"({"access_token": {"nested": 1}})", kTeskParseFailed},
  };
  for (const auto& [text, status] : refused) {
    // Filled for each row, so a row that wrote something cannot hide behind the one before.
    record.accessToken = kBefore;
    EXPECT_EQ(status, connector->ParseTESKFetchAccessTokenResponse(text, record)) << text;
    EXPECT_EQ(kBefore, record.accessToken) << text;
  }
  EXPECT_TRUE(log_->Contains("ParseTESKFetchAccessTokenResponse : Parsing Failed"));
}

TEST_F(TeskConnectorTest, ContinueTokenParserReadsTheJumpAddress) {
  auto connector = Connector();
  std::string jump = kBefore;
  EXPECT_EQ(kTeskMissingInput, connector->ParseTESKFetchContinueTokenResponse("", jump));
  EXPECT_EQ(kTeskParseFailed, connector->ParseTESKFetchContinueTokenResponse("{", jump));
  // Neither refusal may touch the address; the two calls after this overwrite it.
  EXPECT_EQ(kBefore, jump);
  EXPECT_EQ(kTeskSuccess,
            connector->ParseTESKFetchContinueTokenResponse(R"({"jump":"https://j"})", jump));
  EXPECT_EQ("https://j", jump);
  // An object without a jump member is still read with success and empties the address, so
  // kTeskSuccess alone does not promise that there is one.
  EXPECT_EQ(kTeskSuccess, connector->ParseTESKFetchContinueTokenResponse("{}", jump));
  EXPECT_EQ("", jump);
}

TEST(TeskErrorsTest, ErrorBodiesGiveTheirNameAndNamesTheirStatus) {
  // Covers the ways of having no usable name: not JSON, an array, an "error" that is an object,
  // and no "error" at all. Each gives an empty name and no failure. An error_description beside
  // the name does not disturb it.
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"", ""},
      {"not json", ""},
      {"[1]", ""},
      {R"({"error":{"code":1}})", ""},
      {R"({"error_description":"x"})", ""},
      {R"({"error":"invalid_grant","error_description":"x"})", "invalid_grant"},
  };
  for (const auto& [body, name] : bodies) EXPECT_EQ(name, ParseTESKErrorResponse(body)) << body;

  // The lookup minds letter case, so Invalid_Grant is unknown although invalid_grant is listed. A
  // plausible name that the table lacks, such as invalid_credentials, gets the same
  // kTeskUnknownError.
  const std::vector<std::pair<std::string, TESKConnectorStatus>> names = {
      {"access_denied", kTeskAccessDenied},
      {"invalid_client", kTeskInvalidClient},
      {"invalid_grant", kTeskInvalidGrant},
      {"bad_request", kTeskBadRequest},
      {"ride_ZelvoID_acct_terms", kTeskAccountTerms},
      {"ride_ZelvoID_acct_password_update", kTeskAccountPasswordUpdate},
      {"access_denied_t1", kTeskAccessDeniedT1},
      {"invalid_credentials", kTeskUnknownError},
      {"Invalid_Grant", kTeskUnknownError},
      {"", kTeskUnknownError},
  };
  for (const auto& [name, status] : names) EXPECT_EQ(status, MapTESKErrorToStatus(name)) << name;
}

TEST(TeskErrorsTest, RetryAfterTakesALeadingNumberOfSeconds) {
  // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit number, and passes; one more is
  // refused and not wrapped to 0. Leading blanks and trailing letters are tolerated, so "  7s"
  // reads as 7, while a date, which starts with letters, has no number to give. RETRY-AFTER fails
  // because only two spellings of the header are looked for.
  const std::vector<std::pair<HttpHeaderList, std::string>> cases = {
      {{{"Retry-After", "120"}}, "{\n\t\"Retry-After\" : 120\n}"},
      {{{"retry-after", "  7s"}}, "{\n\t\"Retry-After\" : 7\n}"},
      {{{"Retry-After", "18446744073709551615"}}, "{\n\t\"Retry-After\" : 18446744073709551615\n}"},
      {{{"RETRY-AFTER", "5"}}, kBefore},
      {{{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}, kBefore},
      {{{"Retry-After", "18446744073709551616"}}, kBefore},
      {{}, kBefore},
  };
  for (const auto& [headers, expected] : cases) {
    std::string text = kBefore;
    // The expected text also encodes the expected result: the untouched filling means false,
    // anything else means true.
    EXPECT_EQ(expected != kBefore, ExtractRetryAfterValueFromTeskResponseHeader(headers, text));
    EXPECT_EQ(expected, text);
  }
}

TEST_F(TeskConnectorTest, JumpWorkflowShowsTheJumpAddressInAnEmbeddedBrowser) {
  auto connector = Connector();
  std::string workflow = kBefore;
  // A missing jump address is refused with kTeskInvalidUrl before the workflow text is written.
  EXPECT_EQ(kTeskInvalidUrl, connector->BuildJumpUrlWorkflow("", "https://back", workflow));
  EXPECT_EQ(kBefore, workflow);

  // The quotation marks would end the JSON text early if they were written unescaped, so reading
  // the same address back proves the escaping; the '&' must survive as well.
  const std::string jump = "https://jump.invalid/accept?terms=\"2\"&x=1";
  ASSERT_EQ(kTeskSuccess, connector->BuildJumpUrlWorkflow(jump, "https://back.invalid/", workflow));
  const Json::Value value = Parsed(workflow);
  EXPECT_FALSE(value["chainedWorkflow"].asBool());
  EXPECT_EQ(jump, value["entryUrl"].asString());
  EXPECT_EQ("jump_url_handling_required", value["id"].asString());
  EXPECT_EQ("Loading...", value["initialContent"].asString());
  EXPECT_EQ("c41ae83e-fb49-4159-8d3d-55ee830e4319", value["instanceId"].asString());
  EXPECT_EQ("https://back.invalid/", value["interceptUrl"].asString());
  EXPECT_FALSE(value["retryOnAbort"].asBool());
  EXPECT_EQ("EMBEDDED_BROWSER_WORKFLOW", value["type"].asString());
  // asString would turn the number 1 into "1" too, so the type is checked separately: the version
  // has to be a JSON text.
  EXPECT_TRUE(value["version"].isString());
  EXPECT_EQ("1", value["version"].asString());
  // The three sizes are written separately but all hold the same 800 by 600.
  for (const char* size : {"initialDimensions", "maxDimensions", "minDimensions"}) {
    EXPECT_EQ(600, value[size]["height"].asInt()) << size;
    EXPECT_EQ(800, value[size]["width"].asInt()) << size;
  }
  // Nine plain members and three sizes were read above, which makes 12. A missing member also
  // reads as false, so the count backs up the two flags that are expected to be false.
  EXPECT_EQ(12u, value.size());
  bool ok = false;
  // Reads the text with the library's own reader too, so that writer and reader are seen to agree
  // and not just the JSON to be well formed.
  const auto entity = WorkflowEntity::Deserialize(workflow, ok);
  ASSERT_TRUE(ok && entity);
  EXPECT_EQ(jump, entity->GetEntryUrl());

  // Without a redirect address the workflow intercepts at the configured redirect base.
  ASSERT_EQ(kTeskSuccess, connector->BuildJumpUrlWorkflow(jump, "", workflow));
  EXPECT_EQ(GetIdentitySettings().redirectBaseUrl, Parsed(workflow)["interceptUrl"].asString());
}

TEST_F(TeskConnectorTest, AuthorizeAndLogoutAddressesReachTheService) {
  auto connector = Connector();
  const std::string authorize = connector->GetAuthorizeUrl("dev 1");
  // Written out in full, because the order of the pairs and the encoding of "dev 1" as dev+1 are
  // part of what is checked.
  EXPECT_EQ(emulator_->BaseUrl() + "/tesk/authorize/v1?client_id=" + kInstallerClient +
                "&response_type=device&device_id=dev+1&prompt=none",
            authorize);
  // Opening the address shows that the emulator knows the path and accepts the query, which
  // comparing texts cannot.
  EXPECT_EQ(200, Get(authorize).status);

  const std::string logout = connector->GetLogoutUrl();
  EXPECT_EQ(emulator_->BaseUrl() + "/tesk/logout/v1?client_id=" + kInstallerClient +
                "&redirect_uri=" + Encoded(KorLibFactory::GetConfig()->GetRedirectBaseUrl()) +
                "&prompt=none",
            logout);
  // The redirect itself is the expected answer, so Get has to report it and not follow it.
  EXPECT_EQ(302, Get(logout).status);
  // Get does not pass through the recorder, so an empty list shows that building the two addresses
  // sends nothing.
  EXPECT_TRUE(sent_.empty());
}

TEST_F(TeskConnectorTest, FactoryFillsEmptyClientSettingsFromTheConfiguration) {
  // The arguments are scope, client id and secret, in that order, as the call with "s", "c" and
  // "x" below makes plain. Only the id is given, so the other two have to come from the
  // configuration.
  const auto explicitId = KorLibFactory::CreateTESKClientConfig("", "someone", "");
  ASSERT_TRUE(explicitId);
  EXPECT_EQ("someone", explicitId->clientId);
  EXPECT_EQ(Secret(), explicitId->clientSecret);
  EXPECT_EQ(kScope, explicitId->scope);
  EXPECT_EQ(emulator_->BaseUrl(), explicitId->teskServiceUrl);

  // With all three given, none may be replaced by a configured value.
  const auto connector = KorLibFactory::CreateTESKConnector("s", "c", "x");
  ASSERT_TRUE(connector && connector->GetClientConfig());
  EXPECT_EQ("s", connector->GetClientConfig()->scope);
  EXPECT_EQ("c", connector->GetClientConfig()->clientId);
  EXPECT_EQ("x", connector->GetClientConfig()->clientSecret);

  // Comes last because everything above needs the configuration. Without it no client record can
  // be made, but a connector still is; it holds a null record and answers the token call with
  // kTeskMissingInput.
  KorLibFactory::SetConfig(nullptr);
  EXPECT_EQ(nullptr, KorLibFactory::CreateTESKClientConfig("", "", ""));
  const auto unconfigured = KorLibFactory::CreateTESKConnector("", "", "");
  ASSERT_TRUE(unconfigured);
  EXPECT_EQ(nullptr, unconfigured->GetClientConfig());
  std::string out;
  EXPECT_EQ(kTeskMissingInput, unconfigured->FetchAccessTokenFromDeviceToken("t", "d", out));
}

}  // namespace
}  // namespace zelvo::kor::internal
