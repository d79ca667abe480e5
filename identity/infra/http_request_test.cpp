/*
 * Runs the synchronous exchange against an emulated HTTP server and checks both sides: the status
 * and response the caller gets, and the requests the server recorded. The fixture gives each test
 * its own server with the proxy variables overridden. A test scripts answers per path through
 * faults(), posts through the fixture's helper or through a request of its own, then reads the
 * server's request log. Tests that need a second origin, a closed port or a proxy start those
 * themselves.
 */
#include "identity/infra/http_request.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/http_server.h"
#include "identity/infra/http_rest_connector_for_post.h"
#include "tests/support/auth_proxy.h"
#include "tests/support/kor_recording_log_target.h"
#include "tests/support/scoped_environment.h"

namespace zelvo::kor::internal {
namespace {

using emulator::Fault;
using std::chrono::milliseconds;
using testing_support::ScopedEnvironment;

// Long enough that a time-out does not decide the outcome of an ordinary test; the whole exchange
// may then take up to 60 s, twice this value.
constexpr milliseconds kGenerous = std::chrono::seconds(30);

std::unique_ptr<emulator::HttpServer> StartServer() {
  std::string error;
  auto server = emulator::HttpServer::Start({}, error);
  // A function that returns a value cannot use ASSERT_TRUE, so a failed start is reported here and
  // the null pointer still goes back to the caller.
  EXPECT_TRUE(server) << error;
  return server;
}

// No proxy of the environment reaches the tests that do not set one themselves.
class HttpRequestTest : public ::testing::Test {
 protected:
  HttpRestResponseData Post(const std::string& path, const std::string& body = "body",
                            HttpHeaderList headers = {}, QueryParameterList query = {},
                            milliseconds timeout = kGenerous) {
    // A new request per call, so nothing carries over between two posts except what the process
    // shares, such as the cookies.
    auto request = CreateHttpPostRequest(server_->BaseUrl() + path, headers, query, body);
    EXPECT_TRUE(request);
    HttpRestResponseData response;
    // The returned status is stored in the struct, so a test can check the status, code, headers
    // and body from one value.
    response.status = request->SendHttpRequestSync(response, timeout);
    return response;
  }

  // The proxy variables are declared before the server, so they are in place when it starts and
  // are restored only after it is gone.
  ScopedEnvironment httpProxy_{"http_proxy", nullptr};
  ScopedEnvironment httpProxyUpper_{"HTTP_PROXY", nullptr};
  std::unique_ptr<emulator::HttpServer> server_ = StartServer();
};

TEST(HttpStatusFromCodeTest, CodeTable) {
  struct Row {
    std::vector<uint16_t> codes;
    HttpRequestStatus status;
  };
  // The last row holds codes that the switch does not list. Among them is 65535, the value of
  // kNoHttpResponse, so the table alone cannot tell a missing response from a success; the
  // exchange has to settle that before it asks the table.
  const Row rows[] = {
      {{400, 402, 403, 405, 406, 409, 412, 415, 416}, kHttpRequestClientError},
      {{401}, kHttpRequestUnauthorized},
      {{404}, kHttpRequestNotFound},
      {{407}, kHttpRequestProxyError},
      {{408}, kHttpRequestTimedOut},
      {{410, 411, 413, 414, 417}, kHttpRequestNetworkError},
      {{429}, kHttpRequestTooManyRequests},
      {{500, 501, 502, 503, 504, 505}, kHttpRequestServerError},
      {{100, 200, 204, 302, 399, 418, 428, 430, 499, 506, 65535}, kHttpRequestSuccess},
  };
  for (const Row& row : rows) {
    for (uint16_t code : row.codes) EXPECT_EQ(row.status, HttpStatusFromCode(code)) << code;
  }
}

TEST_F(HttpRequestTest, StatusOfEachAnswer) {
  struct Case {
    int code;
    const char* body;
    HttpRequestStatus status;
  };
  const Case cases[] = {
      {200, "ok", kHttpRequestSuccess},        {204, "", kHttpRequestSuccess},
      {404, "no page", kHttpRequestNotFound},  {401, "who?", kHttpRequestUnauthorized},
      {407, "", kHttpRequestProxyError},       {408, "", kHttpRequestTimedOut},
      {418, "teapot", kHttpRequestSuccess},    {429, "", kHttpRequestTooManyRequests},
      {500, "oops", kHttpRequestServerError},
  };
  for (const Case& test : cases) {
    // One path per code keeps the permanent faults apart: an answer added for 404 cannot serve the
    // request meant for 401.
    const std::string path = "/answer" + std::to_string(test.code);
    server_->faults().AddAlways(path, Fault::Status(test.code, {{"X-Answer", "yes"}}, test.body));
    const HttpRestResponseData response = Post(path);
    EXPECT_EQ(test.status, response.status) << test.code;
    EXPECT_EQ(test.code, response.httpCode);
    EXPECT_EQ(test.body, response.body);
    std::string value;
    EXPECT_TRUE(FindHeaderValue(response.headers, "X-Answer", value)) << test.code;
  }
}

TEST_F(HttpRequestTest, RedirectIsFollowedAndOnlyTheFinalHeadersKept) {
  // The first answer carries a header of its own, so the test can tell whether headers of an
  // intermediate hop leak into the response.
  server_->faults().AddAlways("/moved", Fault::Status(302, {{"Location", "/final"},
                                                             {"X-First", "1"}}));
  server_->faults().AddAlways("/final", Fault::Status(200, {{"X-Final", "1"}}, "final"));
  const HttpRestResponseData response = Post("/moved");
  EXPECT_EQ(kHttpRequestSuccess, response.status);
  EXPECT_EQ(200, response.httpCode);
  EXPECT_EQ("final", response.body);
  std::string value;
  EXPECT_TRUE(FindHeaderValue(response.headers, "X-Final", value));
  EXPECT_FALSE(FindHeaderValue(response.headers, "X-First", value));
  // A 302 turns the POST into a GET without the body.
  const auto finals = server_->requests().To("/final");
  // The count is asserted before the element is read, since indexing an empty list would be
  // undefined behaviour.
  ASSERT_EQ(1u, finals.size());
  EXPECT_EQ("GET", finals[0].method);
  EXPECT_EQ("", finals[0].body);
}

TEST_F(HttpRequestTest, WhatIsSent) {
  server_->faults().AddAlways("/sent", Fault::Status(200));
  // The headers cover three rules: the caller's Content-Length of 99 gives way to the real length,
  // the second X-Twice replaces the first, and a value with a line break drops its whole pair, so
  // that it cannot start a header line of its own.
  Post("/sent", "", {{"Content-Length", "99"}, {"X-Twice", "1"},
                     {"X-Twice", "2"}, {"X-Bad", "a\r\nInjected: yes"}},
       {{"a b", "x/y"}, {"k", ""}});
  Post("/sent", "grant=1");
  const auto requests = server_->requests().To("/sent");
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("POST", requests[0].method);
  // In the query a space becomes "+", a slash becomes "%2f" in lower case, and a parameter with an
  // empty value keeps its "=".
  EXPECT_EQ("/sent?a+b=x%2fy&k=", requests[0].target);
  EXPECT_EQ("0", requests[0].Header("Content-Length"));
  EXPECT_EQ("2", requests[0].Header("X-Twice"));
  EXPECT_EQ("", requests[0].Header("Injected"));
  EXPECT_EQ("", requests[0].Header("X-Bad"));
  EXPECT_EQ("", requests[0].Header("Expect"));
  EXPECT_EQ("/sent", requests[1].target);
  // The body "grant=1" has 7 bytes; here the length comes from the session, while the empty body
  // above needed an explicit header line for its 0.
  EXPECT_EQ("7", requests[1].Header("Content-Length"));
  EXPECT_EQ("grant=1", requests[1].body);
  EXPECT_NE(std::string::npos, requests[1].Header("Accept-Encoding").find("gzip"));
}

TEST_F(HttpRequestTest, NothingIsSentForABodyThatIsNotUtf8OrAUrlThatDoesNotParse) {
  // The byte 0xE9 opens a three-byte sequence in UTF-8, and here the string ends right after it,
  // so the body check fails before a session is created.
  const HttpRestResponseData response = Post("/never", "caf\xe9");
  EXPECT_EQ(kHttpRequestNotBuilt, response.status);
  EXPECT_TRUE(server_->requests().All().empty());

  // The bracket of the IPv6 literal is not closed. Creating the request still succeeds, because
  // the URL is judged only when the request is sent.
  auto request = CreateHttpPostRequest("http://[::1/x", {}, {}, "");
  ASSERT_TRUE(request);
  HttpRestResponseData unparsed;
  EXPECT_EQ(kHttpRequestNotBuilt, request->SendHttpRequestSync(unparsed, kGenerous));
  EXPECT_EQ(kNoHttpResponse, unparsed.httpCode);
}

TEST_F(HttpRequestTest, ClosedPortIsANetworkErrorWithoutResponse) {
  std::string url;
  {
    // The server lives only in this block. Its address outlives it, which gives a URL whose port
    // was valid a moment ago and has no listener now.
    const auto closed = StartServer();
    url = closed->BaseUrl() + "/x";
  }
  auto request = CreateHttpPostRequest(url, {}, {}, "");
  HttpRestResponseData response;
  EXPECT_EQ(kHttpRequestNetworkError, request->SendHttpRequestSync(response, kGenerous));
  EXPECT_EQ(kNoHttpResponse, response.httpCode);
}

TEST_F(HttpRequestTest, StallingAnswerTimesOut) {
  server_->faults().AddAlways("/stall", Fault::Interrupt(emulator::Interruption::kStall,
                                                          std::nullopt));
  const auto start = std::chrono::steady_clock::now();
  // With 200 ms the whole exchange may last 400 ms. The stall limit is rounded up to a full
  // second, so here the overall deadline is the one that ends the wait.
  const HttpRestResponseData response = Post("/stall", "x", {}, {}, milliseconds(200));
  EXPECT_EQ(kHttpRequestTimedOut, response.status);
  EXPECT_EQ(kNoHttpResponse, response.httpCode);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kGenerous);
}

TEST_F(HttpRequestTest, EarlierHeadersAreReplaced) {
  // The numbers select the first and the second request to the path, so two sends of the same
  // request object get different answers.
  server_->faults().Add("/twice", 1, Fault::Status(200, {{"X-Round", "1"}}, "one"));
  server_->faults().Add("/twice", 2, Fault::Status(201, {{"X-Round", "2"}}));
  auto request = CreateHttpPostRequest(server_->BaseUrl() + "/twice", {}, {}, "");
  HttpRestResponseData response;
  // A header placed in the caller's struct beforehand must be gone after the send, since the
  // response is replaced and not merged.
  response.headers = {{"Old", "header"}};
  request->Params().SetRawCopy(true);
  request->SendHttpRequestSync(response, kGenerous);
  EXPECT_EQ("one", response.rawBody);
  request->SendHttpRequestSync(response, kGenerous);
  EXPECT_EQ(201, response.httpCode);
  EXPECT_EQ("", response.body);
  // The second answer has no body. Empty strings here show that neither the body nor the raw copy
  // of the first round survives.
  EXPECT_EQ("", response.rawBody);
  size_t rounds = 0;
  for (const auto& [name, value] : response.headers) {
    EXPECT_NE("Old", name);
    if (name == "X-Round") {
      ++rounds;
      EXPECT_EQ("2", value);
    }
  }
  EXPECT_EQ(1u, rounds);
}

TEST_F(HttpRequestTest, TheLogNamesTheEndpointButNotTheQuery) {
  const auto target = testing_support::KorRecordingLogTarget::Install();
  server_->faults().AddAlways("/logged", Fault::Status(204));
  // The secret travels in the query, which is joined to the URL only after the endpoint has been
  // logged.
  Post("/logged", "", {}, {{"client_secret", "s3cr3t"}});
  EXPECT_TRUE(target->Contains("SendHttpRequestSyncInternal: Calling endpoint " +
                               server_->BaseUrl() + "/logged"));
  EXPECT_TRUE(target->Contains("Got empty response"));
  EXPECT_FALSE(target->Contains("s3cr3t"));
  EXPECT_TRUE(target->Contains("SendHttpRequestSync: Post Request complete"));
}

TEST_F(HttpRequestTest, SecretsNeverFollowARedirectToAnotherOrigin) {
  const auto other = StartServer();
  other->faults().AddAlways("/token", Fault::Status(200, {}, "stolen"));
  // A 307 keeps the method and the body, so following it would deliver the same post to the other
  // server.
  server_->faults().AddAlways(
      "/token", Fault::Status(307, {{"Location", other->BaseUrl() + "/token"}}));
  struct Case {
    std::string body;
    HttpHeaderList headers;
  };
  // Each case is recognised by a different rule: form fields whose names contain "token" or
  // "secret", an Authorization header beside a body that names no secret field, and a field named
  // exactly "code".
  const Case secretCases[] = {
      {"grant_type=refresh_token&refresh_token=r&client_secret=s", {}},
      {"raw log file", {{"Authorization", "Bearer t"}}},
      {"code=abc", {}},
  };
  for (const Case& test : secretCases) {
    const HttpRestResponseData response = Post("/token", test.body, test.headers);
    // A refused redirect is reported as a network error, although the server did answer with a
    // 307.
    EXPECT_EQ(kHttpRequestNetworkError, response.status) << test.body;
  }
  EXPECT_TRUE(other->requests().All().empty());

  // Nothing secret: the 307 is followed with the body.
  const HttpRestResponseData plain = Post("/token", "hello=world");
  EXPECT_EQ(kHttpRequestSuccess, plain.status);
  ASSERT_EQ(1u, other->requests().All().size());
  EXPECT_EQ("POST", other->requests().All()[0].method);
  EXPECT_EQ("hello=world", other->requests().All()[0].body);
}

TEST_F(HttpRequestTest, SecretFollowsARedirectOnItsOwnOrigin) {
  // The Location is relative and resolves against the current URL, so scheme, host and port stay
  // the same and the body may be sent again.
  server_->faults().AddAlways("/old", Fault::Status(308, {{"Location", "/new"}}));
  server_->faults().AddAlways("/new", Fault::Status(200, {}, "token"));
  const HttpRestResponseData response = Post("/old", "client_secret=s");
  EXPECT_EQ(kHttpRequestSuccess, response.status);
  const auto moved = server_->requests().To("/new");
  ASSERT_EQ(1u, moved.size());
  EXPECT_EQ("client_secret=s", moved[0].body);
}

TEST_F(HttpRequestTest, EndlessRedirectsEnd) {
  server_->faults().AddAlways("/loop", Fault::Status(302, {{"Location", "/loop"}}));
  EXPECT_EQ(kHttpRequestNetworkError, Post("/loop").status);
  // The first request plus 16 followed redirects make 17; the redirect in the 17th answer is
  // refused.
  EXPECT_EQ(17u, server_->requests().CountTo("/loop"));
}

// A gzip stream of `size` zero bytes, made without holding them.
std::string GzipOfZeros(size_t size) {
  z_stream stream{};
  // A window size of 31 is 15, the largest window, plus 16, which tells zlib to write a gzip
  // header and trailer instead of its own format.
  EXPECT_EQ(Z_OK, deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9,
                               Z_DEFAULT_STRATEGY));
  std::vector<unsigned char> zeros(1 << 20, 0);
  std::vector<unsigned char> out(1 << 16);
  std::string gzip;
  // The loop has no condition because even a size of 0 needs one pass with Z_FINISH to end the
  // stream. A size of 1 << 30 takes 1024 passes of 1 MiB, and the last one, which leaves nothing,
  // finishes.
  for (size_t left = size;;) {
    const size_t chunk = std::min(left, zeros.size());
    left -= chunk;
    stream.next_in = zeros.data();
    stream.avail_in = static_cast<uInt>(chunk);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int result = Z_OK;
    // A full output buffer means deflate may have more to write, so it is called again with the
    // same flush value until it leaves room; only then has it used up the input of this pass.
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      result = deflate(&stream, flush);
      gzip.append(reinterpret_cast<char*>(out.data()), out.size() - stream.avail_out);
    } while (stream.avail_out == 0);
    if (flush == Z_FINISH) {
      EXPECT_EQ(Z_STREAM_END, result);
      break;
    }
  }
  deflateEnd(&stream);
  return gzip;
}

TEST_F(HttpRequestTest, AnswersAreBoundedRawAndInflated) {
  // 1 GiB of zeros shrinks to less than 2 MiB. The compressed form therefore fits the default
  // bound of 16 MiB, and only counting the inflated bytes can stop this answer.
  const std::string bomb = GzipOfZeros(size_t{1} << 30);
  ASSERT_LT(bomb.size(), 2u << 20);
  server_->faults().AddAlways("/bomb",
                              Fault::Status(200, {{"Content-Encoding", "gzip"}}, bomb));
  EXPECT_EQ(kHttpRequestOtherError, Post("/bomb").status);

  server_->faults().AddAlways("/small", Fault::Status(200, {}, std::string(2000, 'x')));
  auto request = CreateHttpPostRequest(server_->BaseUrl() + "/small", {}, {}, "");
  // The bound is inclusive: a body of 2000 bytes is refused at 1000 and accepted at exactly 2000.
  request->Params().SetMaxResponseBytes(1000);
  HttpRestResponseData response;
  EXPECT_EQ(kHttpRequestOtherError, request->SendHttpRequestSync(response, kGenerous));
  request->Params().SetMaxResponseBytes(2000);
  EXPECT_EQ(kHttpRequestSuccess, request->SendHttpRequestSync(response, kGenerous));
  EXPECT_EQ(2000u, response.body.size());

  const std::string small = GzipOfZeros(100);
  server_->faults().AddAlways("/gzip", Fault::Status(200, {{"Content-Encoding", "gzip"}}, small));
  const HttpRestResponseData inflated = Post("/gzip");
  EXPECT_EQ(kHttpRequestSuccess, inflated.status);
  // 100 bytes come back inflated, which shows that the caller gets the decoded body and not the
  // gzip stream.
  EXPECT_EQ(std::string(100, '\0'), inflated.body);
}

TEST_F(HttpRequestTest, StoredProxyCredentialsPassTheProxy) {
  testing_support::AuthProxy proxy("proxy user", "pa:ss");
  const ScopedEnvironment useProxy("http_proxy", proxy.Url().c_str());
  const ScopedEnvironment noBypass("no_proxy", "");
  const ScopedEnvironment noBypassUpper("NO_PROXY", "");
  server_->faults().AddAlways("/via", Fault::Status(200, {}, "through"));

  auto request = CreateHttpPostRequest(server_->BaseUrl() + "/via", {}, {}, "body");
  HttpRestResponseData response;
  // Without stored credentials the proxy answers 407 itself. The empty log of the server below
  // proves that the request did not get past it.
  EXPECT_EQ(kHttpRequestProxyError, request->SendHttpRequestSync(response, kGenerous));
  EXPECT_EQ(407, response.httpCode);
  EXPECT_TRUE(server_->requests().All().empty());

  // An empty user is rejected with 1 and stores nothing; the next call stores a usable pair on the
  // same request, which is then sent again.
  EXPECT_EQ(1, request->SetProxyCredentials("", "ignored"));
  EXPECT_EQ(0, request->SetProxyCredentials("proxy user", "pa:ss"));
  EXPECT_EQ(kHttpRequestSuccess, request->SendHttpRequestSync(response, kGenerous));
  EXPECT_EQ("through", response.body);
  EXPECT_EQ(1u, proxy.AuthorizedCount());
  ASSERT_EQ(1u, server_->requests().All().size());
  // The credentials are meant for the proxy, so neither authorization header may arrive at the
  // server behind it.
  EXPECT_EQ("", server_->requests().All()[0].Header("Proxy-Authorization"));
  EXPECT_EQ("", server_->requests().All()[0].Header("Authorization"));
}

TEST_F(HttpRequestTest, UnreachableProxyIsAProxyError) {
  std::string closedProxy;
  {
    // As with the closed port above, the server ends with the block and leaves an address without
    // a listener, this time used as the proxy.
    const auto closed = StartServer();
    closedProxy = closed->BaseUrl();
  }
  const ScopedEnvironment useProxy("http_proxy", closedProxy.c_str());
  const ScopedEnvironment noBypass("no_proxy", "");
  const ScopedEnvironment noBypassUpper("NO_PROXY", "");
  // A connection that fails at the proxy must be told apart from one that fails at the server,
  // which would give kHttpRequestNetworkError.
  EXPECT_EQ(kHttpRequestProxyError, Post("/x").status);
}

}  // namespace
}  // namespace zelvo::kor::internal
