/*
 * Runs the connector through a loopback proxy that demands credentials and accepts one user, with
 * a scripted server behind it. The fixture points both proxy variables at that proxy, and each
 * test then sets or withholds credentials before sending. Results are judged from several sides:
 * the returned code, the requests counted at the proxy and at the server, and the log records. The
 * counts are cumulative within a test, so a second send adds to the first.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/http/http_connector.h"
#include "foundation/http/http_connector_test_fixture.h"
#include "tests/support/auth_proxy.h"

namespace {

using testing_support::AuthProxy;
using testing_support::ScriptedResponse;

constexpr char kPassword[] = "pw-Zq81";

class HTTPConnectorProxyTest : public http_test::HTTPConnectorTestBase {
 protected:
  // The inherited connector already exists when this body runs, so the variables take effect only
  // because proxy settings are read afresh for each exchange.
  HTTPConnectorProxyTest() {
    environment_.Set("http_proxy", proxy_.Url());
    environment_.Set("https_proxy", proxy_.Url());
    server_.Script("GET", "/p", {200, {}, "through"});
  }

  // An https host makes the client ask the proxy for a tunnel first. Only the host changes; the
  // port set by Request stays.
  HTTPConnectorRequest TunnelRequest() const {
    HTTPConnectorRequest request = Request("GET", "/p");
    request.host = "https://127.0.0.1";
    return request;
  }

  void ExpectPasswordNeverLogged() const {
    for (const auto& record : target_.Records()) {
      EXPECT_EQ(std::string::npos, record.message.find(kPassword)) << record.message;
    }
  }

  AuthProxy proxy_{"alice", kPassword};
};

TEST_F(HTTPConnectorProxyTest, AcceptedCredentialsGiveTheServersAnswer) {
  // User information in the variable is neither used nor logged.
  environment_.Set("http_proxy", "http://bob:" + std::string(kPassword) +
                                     "@127.0.0.1:" + std::to_string(proxy_.port()));
  // The proxy knows only alice, so sending bob's name from the variable would be refused.
  ASSERT_TRUE(connector_.SetProxyCredentials("alice", kPassword));
  EXPECT_EQ(0, Send(Request("GET", "/p")));
  EXPECT_EQ("through", body_);
  // The first request goes without credentials and draws the 407; the second carries them and is
  // the only one that reaches the server.
  EXPECT_EQ(2u, proxy_.RequestCount());
  EXPECT_EQ(1u, proxy_.AuthorizedCount());
  EXPECT_EQ(1u, server_.RequestCount("/p"));

  int requestLines = 0;
  for (const auto& record : target_.Records()) {
    requestLines += record.message.starts_with("Sending HTTP request message:") ? 1 : 0;
  }
  // The request is logged once per call, not once per exchange.
  EXPECT_EQ(1, requestLines);
  EXPECT_EQ(1, CountLines("HTTP Request Status code received: 407. The proxy requires "
                          "authentication."));
  // Each of the two exchanges names both configured proxies.
  EXPECT_EQ(2, CountLines("Proxy Detected - Direct (http)"));
  EXPECT_EQ(2, CountLines("Proxy Detected - Direct (https)"));
  EXPECT_EQ(4, CountLines("Proxy URL: 127.0.0.1:" + std::to_string(proxy_.port())));
  EXPECT_EQ(0, CountLines("No default proxy present on machine"));
  ExpectPasswordNeverLogged();
}

TEST_F(HTTPConnectorProxyTest, RefusedCredentialsGive191AfterThreeRequests) {
  proxy_.SetRejectAll(true);
  ASSERT_TRUE(connector_.SetProxyCredentials("alice", kPassword));
  EXPECT_EQ(kHTTPConnectorProxyAuthFailed, Send(Request("GET", "/p")));
  // The bare request and two more with credentials are all stopped at the proxy, so the server
  // sees none.
  EXPECT_EQ(3u, proxy_.RequestCount());
  EXPECT_EQ(0u, server_.RequestCount("/p"));
  ExpectPasswordNeverLogged();
}

TEST_F(HTTPConnectorProxyTest, WithoutUserNameTheSecond407Gives191) {
  EXPECT_EQ(kHTTPConnectorProxyAuthFailed, Send(Request("GET", "/p")));
  // With no user name stored there is one repeat only, against three requests in the test above.
  EXPECT_EQ(2u, proxy_.RequestCount());
  EXPECT_EQ(0u, proxy_.AuthorizedCount());
}

TEST_F(HTTPConnectorProxyTest, ServerChallengeAfterProxyIsAnsweredOnce) {
  ScriptedResponse challenge{401, {{"WWW-Authenticate", "Basic realm=\"svc\""}}, "denied"};
  server_.ScriptSequence("GET", "/s", {challenge, {200, {}, "inside"}});
  ASSERT_TRUE(connector_.SetProxyCredentials("alice", kPassword));
  EXPECT_EQ(0, Send(Request("GET", "/s")));
  EXPECT_EQ("inside", body_);
  // The bare request gets the proxy's 407, the second passes the proxy and gets the server's 401,
  // and the third gets 200. The server therefore sees two, and the third must still carry the
  // proxy's credentials to reach it.
  EXPECT_EQ(3u, proxy_.RequestCount());
  EXPECT_EQ(2u, server_.RequestCount("/s"));

  // A challenge the client cannot answer ends the sequence with 5.
  server_.Script("GET", "/opaque", {401, {}, "denied"});
  EXPECT_EQ(kHTTPConnectorFailure, Send(Request("GET", "/opaque")));
  EXPECT_EQ(1, CountLines("Failed to create authentication object from response in "
                          "applyAuthenticationCredentials"));
}

TEST_F(HTTPConnectorProxyTest, TunnelRefusalFollowsTheSameSequence) {
  proxy_.SetRejectAll(true);
  EXPECT_EQ(kHTTPConnectorProxyAuthFailed, Send(TunnelRequest()));
  EXPECT_EQ(2u, proxy_.RequestCount());

  ASSERT_TRUE(connector_.SetProxyCredentials("alice", kPassword));
  EXPECT_EQ(kHTTPConnectorProxyAuthFailed, Send(TunnelRequest()));
  // Two requests from the send without credentials plus three from this one.
  EXPECT_EQ(5u, proxy_.RequestCount());
  ExpectPasswordNeverLogged();
}

TEST_F(HTTPConnectorProxyTest, AcceptedTunnelGoesOnToTLS) {
  ASSERT_TRUE(connector_.SetProxyCredentials("alice", kPassword));
  // The loopback server speaks no TLS, so the handshake behind the tunnel fails.
  EXPECT_EQ(kHTTPConnectorSSLError, Send(TunnelRequest()));
  // One authorised request shows that the proxy let the tunnel through, so the TLS error comes
  // from behind it.
  EXPECT_EQ(1u, proxy_.AuthorizedCount());
}

TEST_F(HTTPConnectorProxyTest, DomainUserNameSendsTheUserPartForBasic) {
  ASSERT_TRUE(connector_.SetProxyCredentials("CORP\\alice", kPassword));
  EXPECT_EQ(0, Send(Request("GET", "/p")));
  // The proxy knows the user as "alice", so it authorises the request only if the domain was
  // dropped.
  EXPECT_EQ(1u, proxy_.AuthorizedCount());
}

TEST_F(HTTPConnectorProxyTest, EmptyUserNameKeepsEarlierCredentials) {
  ASSERT_TRUE(connector_.SetProxyCredentials("alice", kPassword));
  EXPECT_FALSE(connector_.SetProxyCredentials("", "other"));
  EXPECT_EQ(1, CountLines("Empty userName while setting proxy credentials for HTTP request"));
  EXPECT_EQ(0, Send(Request("GET", "/p")));
  // Authorisation proves that "other" did not replace the stored password either.
  EXPECT_EQ(1u, proxy_.AuthorizedCount());
}

TEST_F(HTTPConnectorProxyTest, NoProxyHostsGoDirect) {
  // The proxy variables from the fixture stay set; the exception list alone must send this request
  // past the proxy.
  environment_.Set("no_proxy", "localhost,127.0.0.1");
  EXPECT_EQ(0, Send(Request("GET", "/p")));
  EXPECT_EQ(0u, proxy_.RequestCount());
  EXPECT_EQ(1u, server_.RequestCount("/p"));
}

}  // namespace
