#include "foundation/http/http_connector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "foundation/http/http_connector_test_fixture.h"

namespace {

using testing_support::GzipForTest;
using testing_support::ScriptedResponse;

class HTTPConnectorTest : public http_test::HTTPConnectorTestBase {};

ScriptedResponse Stalling() {
  ScriptedResponse response;
  response.stall = true;
  return response;
}

ScriptedResponse Dropping() {
  ScriptedResponse response;
  response.dropConnection = true;
  return response;
}

ScriptedResponse Delayed(int delayMs, std::string body) {
  ScriptedResponse response;
  response.body = std::move(body);
  response.delayMs = delayMs;
  return response;
}

TEST_F(HTTPConnectorTest, ResultCodesFollowTheResponse) {
  struct Case {
    const char* path;
    ScriptedResponse response;
    HTTPConnectorResponse expected;
    const char* body;
  };
  const std::vector<Case> cases = {
      {"/ok", {200, {}, "fine"}, 0, "fine"},
      {"/moved", {302, {{"Location", "/elsewhere"}}, "moved"}, 0, "moved"},
      {"/bad", {400, {}, "bad"}, 400, "bad"},
      {"/missing", {404, {}, "missing"}, 404, "missing"},
      {"/broken", {500, {}, "broken"}, 500, "broken"},
      {"/last", {599, {}, "last"}, 599, "last"},
      {"/dropped", Dropping(), 68, ""},
  };
  for (const Case& c : cases) {
    server_.Script("GET", c.path, c.response);
    EXPECT_EQ(c.expected, Send(Request("GET", c.path))) << c.path;
    EXPECT_EQ(c.body, body_) << c.path;
  }
  // Redirects are not followed.
  EXPECT_EQ(0u, server_.RequestCount("/elsewhere"));
  EXPECT_TRUE(target_.Contains("received response code 404"));
}

TEST_F(HTTPConnectorTest, StalledServerTimesOutWithTwo) {
  server_.Script("GET", "/stall", Stalling());
  HTTPConnectorRequest request = Request("GET", "/stall");
  request.timeout = 1;
  EXPECT_EQ(kHTTPConnectorTimeout, Send(request));
  EXPECT_EQ(1, CountLines("HTTP stream status received: 2."));
}

TEST_F(HTTPConnectorTest, ZeroTimeoutMeansAtOnce) {
  server_.Script("GET", "/slow", Delayed(2000, "late"));
  HTTPConnectorRequest request = Request("GET", "/slow");
  request.timeout = 0;
  EXPECT_EQ(kHTTPConnectorTimeout, Send(request));
}

TEST_F(HTTPConnectorTest, UnreachableServerGivesSocketError) {
  HTTPConnectorRequest request = Request("GET", "/x");
  request.port = 1;
  EXPECT_EQ(kHTTPConnectorPOSIXError, Send(request));
  EXPECT_TRUE(target_.Contains("Stream error: "));
}

TEST_F(HTTPConnectorTest, InvalidRequestsSendNothing) {
  HTTPConnectorRequest noHost = Request("GET", "/x");
  noHost.host.clear();
  EXPECT_EQ(kHTTPConnectorInvalidArguments, Send(noHost));
  EXPECT_EQ(kHTTPConnectorInvalidArguments, Send(Request("", "/x")));
  EXPECT_EQ(2, CountLines("Invalid arguments to SendHTTPRequest"));

  // Text that would change the request's framing never reaches the wire.
  EXPECT_EQ(kHTTPConnectorFailure, Send(Request("GET /y HTTP/1.1\r\nX:", "/x")));
  HTTPConnectorRequest splitHeader = Request("GET", "/x");
  splitHeader.headers["X-Note"] = "a\r\nInjected: yes";
  EXPECT_EQ(kHTTPConnectorFailure, Send(splitHeader));
  HTTPConnectorRequest badURL = Request("GET", "/x y");
  EXPECT_EQ(kHTTPConnectorFailure, Send(badURL));
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HTTPConnectorTest, BearerTokenGoesOnlyOverTLSOrToThisMachine) {
  HTTPConnectorRequest remote = Request("GET", "/x");
  remote.host = "http://service.example.invalid";
  remote.port = 0;
  remote.headers["authorization"] = "Bearer secret-token";
  EXPECT_EQ(kHTTPConnectorInvalidArguments, Send(remote));

  server_.Script("GET", "/x", {200, {}, "ok"});
  HTTPConnectorRequest local = Request("GET", "/x");
  local.host = "http://localhost";
  local.headers["Authorization"] = "Bearer secret-token";
  EXPECT_EQ(0, Send(local));
  EXPECT_EQ("Bearer secret-token", LastRequest()->Header("Authorization"));
  // The request log line leaves the header out, in any letter case.
  EXPECT_FALSE(target_.Contains("secret-token"));
  EXPECT_TRUE(
      target_.Contains("Sending HTTP request message: Method: GET || URL: "
                       "http://localhost:" +
                       std::to_string(server_.port()) + "/x || Timeout: 50"));
}

TEST_F(HTTPConnectorTest, DefaultHeadersGiveWayToTheCallersOwn) {
  server_.Script("GET", "/h", {200, {}, "ok"});
  HTTPConnectorRequest plain = Request("GET", "/h");
  ASSERT_EQ(0, Send(plain));
  auto sent = LastRequest();
  EXPECT_EQ("Orvane", sent->Header("User-Agent"));
  EXPECT_EQ("text/xml; charset=utf-8", sent->Header("Content-Type"));
  EXPECT_EQ("close", sent->Header("Connection"));
  EXPECT_EQ("", sent->Header("Accept-Encoding"));
  EXPECT_EQ("", sent->Header("Expect"));

  HTTPConnectorRequest custom = Request("GET", "/h");
  custom.compression = true;
  custom.headers["content-type"] = "application/json";
  custom.headers["User-Agent"] = "Caller";
  custom.headers["X-Empty"] = "";
  ASSERT_EQ(0, Send(custom));
  sent = LastRequest();
  EXPECT_EQ("compress, gzip", sent->Header("Accept-Encoding"));
  EXPECT_EQ("Caller", sent->Header("User-Agent"));
  int contentTypes = 0;
  for (const auto& [name, value] : sent->headers) {
    EXPECT_NE("X-Empty", name);
    if (name == "Content-Type" || name == "content-type") {
      ++contentTypes;
      EXPECT_EQ("application/json", value);
    }
  }
  EXPECT_EQ(1, contentTypes);
}

TEST_F(HTTPConnectorTest, BodyGoesOutOnlyWithPutAndPost) {
  for (const char* method : {"POST", "PUT", "GET", "post", "DELETE"}) {
    server_.Script(method, "/b", {200, {}, "ok"});
  }
  struct Case {
    const char* method;
    bool sendsBody;
  };
  for (const Case c :
       {Case{"POST", true}, Case{"PUT", true}, Case{"GET", false}, Case{"DELETE", false}}) {
    HTTPConnectorRequest request = Request(c.method, "/b");
    request.body = "twelve bytes";
    ASSERT_EQ(0, Send(request)) << c.method;
    const auto sent = LastRequest();
    EXPECT_EQ(c.method, sent->method);
    EXPECT_EQ(c.sendsBody ? "twelve bytes" : "", sent->body) << c.method;
    const std::string length = sent->Header("Content-Length");
    EXPECT_EQ(c.sendsBody ? "12" : "",
              length.substr(std::min(length.size(), length.find_first_not_of(' '))))
        << c.method;
  }
}

TEST_F(HTTPConnectorTest, LowerCasePostSendsNoBody) {
  server_.Script("POST", "/b", {200, {}, "ok"});
  HTTPConnectorRequest request = Request("post", "/b");
  request.body = "twelve bytes";
  Send(request);
  for (const auto& sent : server_.Requests()) EXPECT_EQ("", sent.body);
}

TEST_F(HTTPConnectorTest, HeadReturnsHeadersWithoutBody) {
  server_.Script("HEAD", "/h", {200, {{"X-Answer", "42"}}, ""});
  EXPECT_EQ(0, Send(Request("HEAD", "/h")));
  EXPECT_EQ("42", headers_["X-Answer"]);
  EXPECT_EQ("", body_);
  EXPECT_EQ(1, CountLines("Response message is empty"));
}

TEST_F(HTTPConnectorTest, GzipBodiesAreInflatedAndFalseGzipIsKept) {
  server_.Script("GET", "/gz", {200, {{"Content-Encoding", "gzip"}}, GzipForTest("plain text")});
  EXPECT_EQ(0, Send(Request("GET", "/gz")));
  EXPECT_EQ("plain text", body_);
  EXPECT_EQ("gzip", headers_["Content-Encoding"]);

  server_.Script("GET", "/fake", {200, {{"Content-Encoding", "x-gzip"}}, "not gzip at all"});
  EXPECT_EQ(0, Send(Request("GET", "/fake")));
  EXPECT_EQ("not gzip at all", body_);
  EXPECT_EQ(1, CountLines("Some error occured in unzip"));

  // An error status with a gzip body is inflated too.
  server_.Script("GET", "/gz404", {404, {{"Content-Encoding", "gzip"}}, GzipForTest("gone")});
  EXPECT_EQ(404, Send(Request("GET", "/gz404")));
  EXPECT_EQ("gone", body_);
}

TEST_F(HTTPConnectorTest, LogsOneProxyLineAndTheResponse) {
  server_.Script("GET", "/log", {201, {{"X-Id", "7"}}, "made"});
  ASSERT_EQ(0, Send(Request("GET", "/log")));
  EXPECT_EQ(1, CountLines("No default proxy present on machine"));
  EXPECT_EQ(1, CountLines("HTTP status code received: 201."));
  EXPECT_TRUE(target_.Contains(
      "Received HTTP response:\nURL = http://127.0.0.1:" + std::to_string(server_.port()) +
      "/log\nResponse code = 201\nResponse headers:\n"));
  EXPECT_TRUE(target_.Contains("X-Id : 7\n"));
  for (const auto& record : target_.Records()) {
    EXPECT_EQ("HTTPConnector", record.subTag);
    EXPECT_EQ("", record.tag);
  }
}

TEST_F(HTTPConnectorTest, WithoutLoggerNothingIsWritten) {
  connector_.SetLogger(nullptr);
  server_.Script("GET", "/quiet", {404, {}, ""});
  EXPECT_EQ(404, Send(Request("GET", "/quiet")));
  EXPECT_TRUE(target_.Records().empty());
}

struct AsyncResult {
  std::promise<void> done;
  HTTPConnectorResponse result = -1;
  HTTPHeaderMap headers;
  std::string body;
};

void RecordAsync(HTTPConnectorResponse result, HTTPHeaderMap* headers, std::string* body,
                 void* userData) {
  auto* out = static_cast<AsyncResult*>(userData);
  out->result = result;
  out->headers = *headers;
  out->body = *body;
  out->done.set_value();
}

TEST_F(HTTPConnectorTest, AsyncRequestsRunOneAtATime) {
  server_.Script("GET", "/slow", {200, {{"X-Slow", "1"}}, "slow body", 300, false, false});
  AsyncResult first;
  ASSERT_EQ(0, connector_.SendHTTPRequestAsync(Request("GET", "/slow"), &first, RecordAsync));
  EXPECT_EQ(kHTTPConnectorInvalidArguments,
            connector_.SendHTTPRequestAsync(Request("GET", "/slow"), nullptr, RecordAsync));
  EXPECT_EQ(1, CountLines("SendHTTPRequestAsync: Another async request already in progress "));
  ASSERT_EQ(std::future_status::ready, first.done.get_future().wait_for(std::chrono::seconds(30)));
  EXPECT_EQ(0, first.result);
  EXPECT_EQ("slow body", first.body);
  EXPECT_EQ("1", first.headers["X-Slow"]);

  // Once the callback has returned the connector takes a new request; retry briefly until the
  // worker has cleared its mark after the callback.
  server_.Script("GET", "/next", {404, {}, "no"});
  AsyncResult second;
  HTTPConnectorResponse accepted = -1;
  for (int i = 0; i < 500 && accepted != 0; ++i) {
    accepted = connector_.SendHTTPRequestAsync(Request("GET", "/next"), &second, RecordAsync);
    if (accepted != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(0, accepted);
  ASSERT_EQ(std::future_status::ready, second.done.get_future().wait_for(std::chrono::seconds(30)));
  EXPECT_EQ(404, second.result);
  EXPECT_EQ(1u, server_.RequestCount("/slow"));
}

TEST_F(HTTPConnectorTest, AsyncRefusesInvalidArguments) {
  EXPECT_EQ(kHTTPConnectorInvalidArguments,
            connector_.SendHTTPRequestAsync(Request("", "/x"), nullptr, RecordAsync));
  EXPECT_EQ(1, CountLines("SendHTTPRequestAsync: Invalid arguments"));
  // The refusal left the connector idle.
  server_.Script("GET", "/x", {200, {}, "ok"});
  AsyncResult result;
  ASSERT_EQ(0, connector_.SendHTTPRequestAsync(Request("GET", "/x"), &result, RecordAsync));
  ASSERT_EQ(std::future_status::ready, result.done.get_future().wait_for(std::chrono::seconds(30)));
  EXPECT_EQ(0, result.result);
}

void MustNotBeCalled(HTTPConnectorResponse, HTTPHeaderMap*, std::string*, void* userData) {
  *static_cast<bool*>(userData) = true;
}

TEST_F(HTTPConnectorTest, DestroyingTheConnectorStopsItsWorkerWithoutCallback) {
  server_.Script("GET", "/stall", Stalling());
  bool called = false;
  const auto started = std::chrono::steady_clock::now();
  {
    HTTPConnector connector;
    HTTPConnectorRequest request = Request("GET", "/stall");
    request.timeout = 3600;
    ASSERT_EQ(0, connector.SendHTTPRequestAsync(request, &called, MustNotBeCalled));
    for (int i = 0; i < 1000 && server_.RequestCount("/stall") == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(1u, server_.RequestCount("/stall"));
  }
  EXPECT_FALSE(called);
  // Far below the hour the request would otherwise wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));
}

}  // namespace
