/*
 * Checks the connector's building blocks without a server: the result code for a failure or
 * status, the header lines of a request, the choice of an authentication scheme with its
 * credentials, and the splitting of a URL. The functions are called directly and compared with
 * tables of inputs and expected values. The codes and spellings in these tables are what callers
 * of the connector see, so changing one changes its contract. Nothing is shared between tests, and
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/http/http_authentication.h"
#include "foundation/http/http_connector.h"
#include "foundation/http/http_request_lines.h"
#include "foundation/http/http_result_codes.h"

namespace {

using platform::HttpAuthScheme;
using platform::HttpFailure;
using platform::TlsVerifyFailure;

// The TLS detail refines only the kTls family: kNone and kOther both stay at the general 70, while
// an untrusted root, a missing issuer and an expired certificate get 97, 98 and 99. A cancelled
// exchange and a bad request share 5.
TEST(HTTPResultCodesTest, FailuresMapToStreamErrorFamilies) {
  struct Case {
    HttpFailure failure;
    TlsVerifyFailure tls;
    HTTPConnectorResponse expected;
  };
  const Case cases[] = {
      {HttpFailure::kNone, TlsVerifyFailure::kNone, 0},
      {HttpFailure::kTimedOut, TlsVerifyFailure::kNone, 2},
      {HttpFailure::kCancelled, TlsVerifyFailure::kNone, 5},
      {HttpFailure::kBadRequest, TlsVerifyFailure::kNone, 5},
      {HttpFailure::kNetwork, TlsVerifyFailure::kNone, 65},
      {HttpFailure::kNameResolution, TlsVerifyFailure::kNone, 66},
      {HttpFailure::kProtocol, TlsVerifyFailure::kNone, 68},
      {HttpFailure::kProxy, TlsVerifyFailure::kNone, 69},
      {HttpFailure::kTls, TlsVerifyFailure::kNone, 70},
      {HttpFailure::kTls, TlsVerifyFailure::kOther, 70},
      {HttpFailure::kTls, TlsVerifyFailure::kUntrustedRoot, 97},
      {HttpFailure::kTls, TlsVerifyFailure::kMissingIssuer, 98},
      {HttpFailure::kTls, TlsVerifyFailure::kExpired, 99},
      {HttpFailure::kOther, TlsVerifyFailure::kNone, 70},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, ResponseForFailure({c.failure, c.tls, 0}))
        << static_cast<int>(c.failure) << "/" << static_cast<int>(c.tls);
  }
}

TEST(HTTPResultCodesTest, StatusesBelow400AndAbove599AreSuccess) {
  // Both edges of the error range are covered: 399 gives 0 and 400 gives 400, 599 gives 599 and
  // 600 gives 0. Inside the range a status is its own code, except 407, which becomes 190.
  const std::vector<std::pair<int, HTTPConnectorResponse>> cases = {
      {100, 0},   {200, 0},   {204, 0},   {302, 0},   {399, 0}, {400, 400},
      {401, 401}, {407, 190}, {408, 408}, {599, 599}, {600, 0}};
  for (const auto& [status, expected] : cases) EXPECT_EQ(expected, ResponseForStatus(status));
}

TEST(HTTPRequestLinesTest, ContentLengthIsPaddedToFiveCharacters) {
  HTTPConnectorRequest request;
  request.method = "POST";
  std::vector<std::string> lines;
  // The number is right-aligned in five characters after the usual space, so 12 gets three extra
  // spaces and 12345 none. A longer number such as 123456 is written whole, not cut.
  const std::vector<std::pair<size_t, std::string>> cases = {{12, "Content-Length:    12"},
                                                             {42, "Content-Length:    42"},
                                                             {12345, "Content-Length: 12345"},
                                                             {123456, "Content-Length: 123456"}};
  for (const auto& [size, expected] : cases) {
    request.body.assign(size, 'x');
    ASSERT_TRUE(BuildRequestHeaderLines(request, true, lines));
    EXPECT_EQ(expected, lines.back());
  }
  // A caller's Content-Length of any letter case is replaced, never sent twice.
  request.headers["content-length"] = "999";
  request.body = "twelve bytes";
  // The vector still holds lines from the loop above, so comparing all of it also shows that a
  // call replaces earlier contents instead of appending to them.
  ASSERT_TRUE(BuildRequestHeaderLines(request, true, lines));
  EXPECT_EQ((std::vector<std::string>{"User-Agent: Orvane", "Content-Type: text/xml; charset=utf-8",
                                      "Connection: close", "Content-Length:    12"}),
            lines);
}

TEST(HTTPRequestLinesTest, RefusesHeadersThatCouldSplitTheRequest) {
  std::vector<std::string> lines;
  // The explicit length 3 keeps the NUL byte inside the last value; without it the string would
  // end at "a" and be a valid header.
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"X-A", "one\r\nX-B: two"},
                                                        {"X-A", "one\ntwo"},
                                                        {"X A", "v"},
                                                        {"X:A", "v"},
                                                        {"X-A", std::string("a\0b", 3)}}) {
    HTTPConnectorRequest request;
    request.headers[name] = value;
    EXPECT_FALSE(BuildRequestHeaderLines(request, false, lines)) << name;
  }
  // A method must be one token: the space and slash in "GET /" would run into the request target,
  // and an empty name is no token.
  EXPECT_TRUE(IsHTTPToken("PROPFIND"));
  EXPECT_FALSE(IsHTTPToken("GET /"));
  EXPECT_FALSE(IsHTTPToken(""));
}

TEST(HTTPAuthenticationTest, ChallengeNamesTheFirstSchemeTheClientAnswers) {
  // Order in the challenge decides, not strength: "Negotiate, Basic" gives Negotiate. Unknown
  // schemes are passed over, so Bearer followed by NTLM gives NTLM, and a parameter value such as
  // realm="Basic" does not count as a scheme. The last entry ends in a backslash inside an open
  // quote, where a scan that skips escaped characters must not run past the end.
  const std::vector<std::pair<std::string, HttpAuthScheme>> cases = {
      {"Basic realm=\"zov-test\"", HttpAuthScheme::kBasic},
      {"basic", HttpAuthScheme::kBasic},
      {"Digest realm=\"a, Basic b\", nonce=\"x\", qop=auth", HttpAuthScheme::kDigest},
      {"Bearer realm=\"x\", NTLM", HttpAuthScheme::kNtlm},
      {"Negotiate, Basic realm=\"r\"", HttpAuthScheme::kNegotiate},
      {"Bearer error=\"invalid_token\"", HttpAuthScheme::kNone},
      {"realm=\"Basic\"", HttpAuthScheme::kNone},
      {"", HttpAuthScheme::kNone},
      {"Basic realm=\"unterminated\\", HttpAuthScheme::kBasic},
  };
  for (const auto& [challenge, expected] : cases) {
    EXPECT_EQ(expected, ChallengeScheme(challenge)) << challenge;
  }
}

// Basic and Digest get only the part after the backslash, while NTLM needs the domain and keeps
// the full name.
TEST(HTTPAuthenticationTest, DomainIsKeptOnlyForNtlm) {
  EXPECT_EQ("alice", CredentialsFor(HttpAuthScheme::kBasic, "CORP\\alice", "pw").user);
  EXPECT_EQ("alice", CredentialsFor(HttpAuthScheme::kDigest, "CORP\\alice", "pw").user);
  EXPECT_EQ("CORP\\alice", CredentialsFor(HttpAuthScheme::kNtlm, "CORP\\alice", "pw").user);
  EXPECT_EQ("alice", CredentialsFor(HttpAuthScheme::kBasic, "alice", "pw").user);
  EXPECT_EQ("pw", CredentialsFor(HttpAuthScheme::kBasic, "alice", "pw").password);
}

TEST(HTTPConnectorParseURLTest, SplitsHostPathAndPort) {
  struct Case {
    const char* url;
    const char* host;
    const char* path;
    int32_t port;
  };
  // A port that is no number gives 0, not the scheme's default. The colons inside an IPv6 address
  // in brackets do not start a port, and the query stays part of the path.
  const Case cases[] = {
      {"https://svc.example:8443/a/b?c=d", "svc.example", "a/b?c=d", 8443},
      {"https://svc.example/a", "svc.example", "a", 443},
      {"http://svc.example/a", "svc.example", "a", 80},
      {"http://svc.example", "svc.example", "", 80},
      {"http://svc.example:81", "svc.example", "", 81},
      {"svc.example:9/x", "svc.example", "x", 9},
      {"http://svc.example:x1/", "svc.example", "", 0},
      {"http://[::1]:8080/x", "[::1]", "x", 8080},
      {"https://[::1]/x", "[::1]", "x", 443},
  };
  for (const Case& c : cases) {
    HTTPConnectorRequest request;
    // A marker value: parsing must fill in host, path and port and leave the request's other
    // fields alone.
    request.method = "KEEP";
    EXPECT_TRUE(HTTPConnector::ParseURL(c.url, request));
    EXPECT_EQ(c.host, request.host) << c.url;
    EXPECT_EQ(c.path, request.path) << c.url;
    EXPECT_EQ(c.port, request.port) << c.url;
    EXPECT_EQ("KEEP", request.method);
  }
}

}  // namespace
