/*
 * Sends curl requests through the proxy to a loopback HTTP server and checks both ends: the reply
 * that curl saw and the requests that the server received. The proxy's own counts show how many
 * attempts it took. Each test gets a fresh server and proxy from the fixture.
 */
#include "tests/support/auth_proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/curl_test_client.h"
#include "tests/support/loopback_http_server.h"

namespace testing_support {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class AuthProxyTest : public ::testing::Test {
 protected:
  AuthProxyTest() { server_.Script("POST", "/svc", {.status = 202, .body = "answer"}); }

  // Empty credentials send none; `tunnel` asks curl to use CONNECT even for this plain HTTP
  // address.
  CurlReply Post(const std::string& credentials, bool tunnel = false) {
    return Perform({.method = "POST",
                    .url = server_.BaseUrl() + "/svc?q=1",
                    .body = "request body",
                    .proxy = proxy_.Url(),
                    .proxyUserPassword = credentials,
                    .tunnel = tunnel});
  }

  // Declared before the proxy and so destroyed after it: the proxy cuts its connections while the
  // server still exists.
  LoopbackHttpServer server_;
  // The password holds a colon, so these tests also show that only the first colon parts user from
  // password.
  AuthProxy proxy_{"domain\\user", "pa:ss"};
};

TEST_F(AuthProxyTest, AsksForBasicCredentialsWhenNoneAreGiven) {
  const CurlReply reply = Post("");

  EXPECT_EQ(reply.status, 407);
  EXPECT_THAT(reply.headers, HasSubstr("Proxy-Authenticate: Basic realm=\"zov-test\"\r\n"));
  EXPECT_EQ(proxy_.RequestCount(), 1u);
  EXPECT_EQ(proxy_.AuthorizedCount(), 0u);
  EXPECT_EQ(server_.Requests().size(), 0u);
}

TEST_F(AuthProxyTest, ForwardsAfterTheChallengeWithTheRightCredentials) {
  const CurlReply reply = Post("domain\\user:pa:ss");

  EXPECT_EQ(reply.code, CURLE_OK);
  EXPECT_EQ(reply.status, 202);
  EXPECT_EQ(reply.body, "answer");
  EXPECT_EQ(proxy_.RequestCount(), 2u);  // the challenged attempt and the authorised one
  EXPECT_EQ(proxy_.AuthorizedCount(), 1u);
  // The proxy records the absolute URI it was sent, while the server below sees only path and
  // query.
  EXPECT_THAT(proxy_.AuthorizedRequests(), ElementsAre("POST " + server_.BaseUrl() + "/svc?q=1"));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/svc?q=1");
  EXPECT_EQ(requests[0].body, "request body");
  // The credentials are meant for the proxy and must not travel on to the server.
  EXPECT_EQ(requests[0].Header("Proxy-Authorization"), "");
}

TEST_F(AuthProxyTest, RefusesWrongCredentialsAndEveryoneWhenRejectingAll) {
  EXPECT_EQ(Post("domain\\user:wrong").status, 407);

  proxy_.SetRejectAll(true);
  EXPECT_EQ(Post("domain\\user:pa:ss").status, 407);

  EXPECT_EQ(proxy_.AuthorizedCount(), 0u);
  EXPECT_THAT(proxy_.AuthorizedRequests(), ElementsAre());
  EXPECT_EQ(server_.Requests().size(), 0u);
}

TEST_F(AuthProxyTest, TunnelsConnectToLoopback) {
  const CurlReply reply = Post("domain\\user:pa:ss", /*tunnel=*/true);

  EXPECT_EQ(reply.code, CURLE_OK);
  EXPECT_EQ(reply.status, 202);
  EXPECT_EQ(reply.body, "answer");
  EXPECT_EQ(proxy_.AuthorizedCount(), 1u);
  // The POST runs inside the tunnel, so the proxy lists only the CONNECT; the server's count
  // proves that the POST arrived.
  EXPECT_THAT(proxy_.AuthorizedRequests(),
              ElementsAre("CONNECT 127.0.0.1:" + std::to_string(server_.port())));
  EXPECT_EQ(server_.RequestCount("/svc"), 1u);
}

TEST_F(AuthProxyTest, ForwardsNowhereButLoopback) {
  // The address is from a block reserved for documentation, so no real host is meant.
  CurlCall call{.url = "http://192.0.2.1:9/x",
                .proxy = proxy_.Url(),
                .proxyUserPassword = "domain\\user:pa:ss"};
  EXPECT_EQ(Perform(call).status, 403);

  call.tunnel = true;
  const CurlReply tunnelled = Perform(call);
  // A refused CONNECT leaves the request itself unsent, so curl reports an error and the 403
  // appears as the status of the CONNECT.
  EXPECT_NE(tunnelled.code, CURLE_OK);
  EXPECT_EQ(tunnelled.connectStatus, 403);
}

}  // namespace
}  // namespace testing_support
