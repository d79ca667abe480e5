/*
 * Feeds the parser hand-made tokens and checks the claims, the result and the log records. Tokens
 * are built from a JSON text by the payload helper, and a recording log target shows which
 * failures are reported and which are silent.
 */
#include "identity/infra/device_token_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "identity/infra/text_encoding.h"
#include "tests/support/kor_recording_log_target.h"

namespace zelvo::kor::internal {
namespace {

// A token's payload in the URL-safe alphabet without padding, as tokens carry it.
std::string UrlSafePayload(const std::string& json) {
  // The standard alphabet is turned into the URL-safe one by hand: the padding goes, then "+"
  // becomes "-" and "/" becomes "_".
  std::string text = Base64Encode(json);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

// Every field starts as "kept", so a test can tell a claim that was never written from one that
// was read as empty.
struct Claims {
  std::string deviceId = "kept", userId = "kept", tokenId = "kept", clientId = "kept";
  bool Parse(const std::string& token) {
    return DeviceTokenParser::ParseDeviceToken(token, deviceId, userId, tokenId, clientId);
  }
};

TEST(DeviceTokenParserTest, ReadsTheClaimsOfAThreePartToken) {
  // "~~~" encodes to characters of the URL-safe alphabet.
  const std::string payload =
      UrlSafePayload(R"({"id":"tid~~~","user_id":"u1","device_id":42,"client_id":true})");
  // Guards the test itself: without one of these characters the payload would not exercise the
  // URL-safe alphabet.
  ASSERT_NE(std::string::npos, payload.find_first_of("-_"));
  // The second token ends in a dot and must still count as three parts.
  for (const std::string& token : {"eyJhbGciOiJIUzI1NiJ9." + payload + ".sig",
                                   "eyJhbGciOiJIUzI1NiJ9." + payload + ".sig."}) {
    Claims claims;
    ASSERT_TRUE(claims.Parse(token)) << token;
    EXPECT_EQ("tid~~~", claims.tokenId);
    EXPECT_EQ("u1", claims.userId);
    EXPECT_EQ("42", claims.deviceId);
    EXPECT_EQ("true", claims.clientId);
  }
  // A claim that is missing is no failure: its field is overwritten with an empty text.
  Claims partial;
  ASSERT_TRUE(partial.Parse("h." + UrlSafePayload(R"({"user_id":"u2"})") + ".s"));
  EXPECT_EQ("u2", partial.userId);
  EXPECT_EQ("", partial.tokenId);
}

TEST(DeviceTokenParserTest, WrongPartCountFailsSilently) {
  const auto target = testing_support::KorRecordingLogTarget::Install();
  const std::string payload = UrlSafePayload(R"({"id":"x"})");
  // Two parts, four parts and an empty token.
  for (const std::string& token : {"h." + payload, "h." + payload + ".s.extra", std::string()}) {
    Claims claims;
    EXPECT_FALSE(claims.Parse(token)) << token;
    EXPECT_EQ("kept", claims.tokenId);
  }
  EXPECT_TRUE(target->Records().empty());
}

TEST(DeviceTokenParserTest, PayloadThatIsNotJsonOrHasObjectsIsLogged) {
  const auto target = testing_support::KorRecordingLogTarget::Install();
  Claims notJson;
  EXPECT_FALSE(notJson.Parse("h." + UrlSafePayload("not json") + ".s"));
  ASSERT_EQ(1u, target->Records().size());
  EXPECT_EQ("Failed in parsing device token in ParseDeviceTokenInternal",
            target->Records()[0].message);
  EXPECT_EQ("DeviceTokenParser", target->Records()[0].subComponent);
  EXPECT_EQ(50, target->Records()[0].level);

  // "id" is read before "user_id", whose object cannot be turned into a text, so the first field
  // is already changed when the parser gives up.
  Claims nested;
  EXPECT_FALSE(nested.Parse("h." + UrlSafePayload(R"({"id":"a","user_id":{"x":1}})") + ".s"));
  EXPECT_EQ("a", nested.tokenId);  // read before the failure
  EXPECT_TRUE(target->Contains("Exception thrown in ParseDeviceTokenInternal"));
}

}  // namespace
}  // namespace zelvo::kor::internal
