/*
 * Runs a LoopbackHttpServer over real sockets with a curl client and compares what the client got
 * with what the server recorded. Each test starts its own server, scripts routes, sends requests
 * and then checks, so no recorded request carries over from one test to another. Where a
 * connection is dropped or stalled there is no status to compare, so those tests check curl's
 * result code. The last two tests use extra threads to stop the server or remove a route in the
 * middle of a request, and wait for the request to arrive before they do so.
 */
#include "tests/support/loopback_http_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "tests/support/curl_test_client.h"
#include "tests/support/wait_for.h"

namespace testing_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Leaves every option but the URL and headers at the client's defaults; tests that need another
// method, gzip decoding or a short timeout call Perform themselves.
CurlReply Get(const LoopbackHttpServer& server, const std::string& target,
              std::vector<std::string> headers = {}) {
  return Perform({.url = server.BaseUrl() + target, .headers = std::move(headers)});
}

TEST(LoopbackHttpServerTest, SendsScriptedStatusHeadersAndBodyUntouched) {
  LoopbackHttpServer server;
  // A compressible type, a client that accepts gzip and asks for a range: the library alone
  // would compress or slice this body.
  server.Script("GET", "/doc",
                {.status = 201,
                 .headers = {{"Content-Type", "text/xml"}, {"X-Trace", "a b"}},
                 .body = "<doc>hello</doc>"});

  const CurlReply reply =
      Get(server, "/doc?x=1", {"Accept-Encoding: compress, gzip", "Range: bytes=0-3"});

  ASSERT_EQ(reply.code, CURLE_OK);
  EXPECT_EQ(reply.status, 201);
  EXPECT_EQ(reply.body, "<doc>hello</doc>");
  EXPECT_THAT(reply.headers, HasSubstr("Content-Type: text/xml\r\n"));
  EXPECT_THAT(reply.headers, HasSubstr("X-Trace: a b\r\n"));
  // The whole body counts: 5 bytes for the opening tag, 5 for the text and 6 for the closing tag.
  // Serving the requested range 0-3 would give 4 instead.
  EXPECT_THAT(reply.headers, HasSubstr("Content-Length: 16\r\n"));
  EXPECT_THAT(reply.headers, Not(HasSubstr("Content-Encoding")));
  EXPECT_THAT(reply.headers, Not(HasSubstr("Content-Range")));
}

TEST(LoopbackHttpServerTest, UnscriptedRouteAnswers404AndIsRecorded) {
  LoopbackHttpServer server;
  // The path has a script, but for another method, so the 404 below shows that a route is matched
  // by method and path together.
  server.Script("POST", "/doc", {.body = "posted"});

  const CurlReply reply = Get(server, "/doc");

  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(server.RequestCount("/doc"), 1u);
}

TEST(LoopbackHttpServerTest, SequenceAnswersInOrderAndRepeatsTheLast) {
  LoopbackHttpServer server;
  // The third answer names no status and so takes the default 200, which gives 407, 401, 200 and
  // again 200 for four requests.
  server.ScriptSequence("GET", "/s", {{.status = 407}, {.status = 401}, {.body = "done"}});

  std::vector<long> statuses;
  for (int i = 0; i < 4; ++i) statuses.push_back(Get(server, "/s").status);

  EXPECT_EQ(statuses, (std::vector<long>{407, 401, 200, 200}));
  EXPECT_EQ(Get(server, "/s").body, "done");
}

TEST(LoopbackHttpServerTest, RecordsEveryMethodWithTargetHeadersAndBody) {
  LoopbackHttpServer server;
  // The order matters: the checks below pick requests by index, 0 for GET, 1 for POST and 4 for
  // PATCH.
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
    server.SetHandler(method, "/echo", [](const RecordedRequest& request) {
      return ScriptedResponse{.body = request.method + ":" + request.body};
    });
    const std::string body = std::string(method) == "GET" ? "" : "payload";
    const CurlReply reply = Perform({.method = method,
                                     .url = server.BaseUrl() + "/echo?a=1&b=%25",
                                     .headers = {"X-Case: Value"},
                                     .body = body});
    EXPECT_EQ(reply.body, std::string(method) + ":" + body);
  }

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[4].method, "PATCH");
  EXPECT_EQ(requests[1].path, "/echo");
  // The target keeps the query and leaves %25 undecoded, while the path ends before the question
  // mark.
  EXPECT_EQ(requests[1].target, "/echo?a=1&b=%25");
  EXPECT_EQ(requests[1].body, "payload");
  // Sent as X-Case and looked up as x-case, so this also covers lookup without letter case.
  EXPECT_EQ(requests[1].Header("x-case"), "Value");
  EXPECT_EQ(requests[1].Header("Content-Length"), "7");
  // The client sends no such header, so the record must not show one either.
  EXPECT_EQ(requests[1].Header("REMOTE_ADDR"), "");
  EXPECT_EQ(server.RequestCount("/echo"), 5u);
  EXPECT_EQ(server.RequestCount("/other"), 0u);
}

TEST(LoopbackHttpServerTest, HeadTakesTheGetScriptAndGetsTheLengthWithoutTheBody) {
  LoopbackHttpServer server;
  server.Script("GET", "/file", {.body = "0123456789"});

  const CurlReply reply = Perform({.method = "HEAD", .url = server.BaseUrl() + "/file"});

  ASSERT_EQ(reply.code, CURLE_OK);
  EXPECT_EQ(reply.status, 200);
  EXPECT_THAT(reply.headers, HasSubstr("Content-Length: 10\r\n"));
  EXPECT_EQ(reply.body, "");
  // Recorded under the method that was received, although the GET script answered it.
  EXPECT_EQ(server.Requests().at(0).method, "HEAD");
}

TEST(LoopbackHttpServerTest, GzipBodyIsRealAndFalseGzipIsSentAsIs) {
  LoopbackHttpServer server;
  server.Script("GET", "/real",
                {.headers = {{"Content-Encoding", "gzip"}}, .body = GzipForTest("inflated text")});
  server.Script("GET", "/false", {.headers = {{"Content-Encoding", "gzip"}}, .body = "plain"});

  const CurlReply real = Perform({.url = server.BaseUrl() + "/real", .decodeGzip = true});
  // Fetched without decoding, because curl would report an error when told to inflate a body that
  // is not gzip.
  const CurlReply raw = Get(server, "/false");

  EXPECT_EQ(real.code, CURLE_OK);
  EXPECT_EQ(real.body, "inflated text");
  EXPECT_EQ(raw.body, "plain");
  EXPECT_THAT(raw.headers, HasSubstr("Content-Encoding: gzip\r\n"));
}

TEST(LoopbackHttpServerTest, DroppedConnectionGivesNoResponse) {
  LoopbackHttpServer server;
  server.Script("GET", "/drop", {.dropConnection = true});

  const CurlReply reply = Get(server, "/drop");

  // Curl's code for a connection that closed before a single response byte came; the request is
  // still counted.
  EXPECT_EQ(reply.code, CURLE_GOT_NOTHING);
  EXPECT_EQ(server.RequestCount("/drop"), 1u);
}

TEST(LoopbackHttpServerTest, StalledRequestTimesOutAndServerKeepsServing) {
  LoopbackHttpServer server;
  server.Script("GET", "/stall", {.stall = true});
  server.Script("GET", "/slow", {.body = "late", .delayMs = 60000});
  server.Script("GET", "/ok", {.body = "fine"});

  // Both limits of 200 ms lie far below the 60000 ms delay, so only the client's own timeout can
  // end these two calls in time.
  const CurlReply stalled = Perform({.url = server.BaseUrl() + "/stall", .timeoutMs = 200});
  const CurlReply slow = Perform({.url = server.BaseUrl() + "/slow", .timeoutMs = 200});

  EXPECT_EQ(stalled.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(slow.code, CURLE_OPERATION_TIMEDOUT);
  // The client may give up before the server has read the request.
  EXPECT_TRUE(WaitFor([&] { return server.RequestCount("/stall") == 1; }));
  // The delayed request may still be waiting on its worker here, so this answer needs another one.
  EXPECT_EQ(Get(server, "/ok").body, "fine");
  // The destructor releases the delayed request instead of waiting a minute.
}

TEST(LoopbackHttpServerTest, StallLastsUntilTheServerStops) {
  // Held by pointer so that another thread can destroy the server while this one is inside a
  // request.
  auto server = std::make_unique<LoopbackHttpServer>();
  server->Script("GET", "/stall", {.stall = true});
  // Built before the stopper starts, since the server may be gone at any moment after that.
  const std::string url = server->BaseUrl() + "/stall";
  std::thread stopper([&] {
    // Stopping before the request has arrived could refuse the connection, which is a different
    // curl result from the one expected below.
    WaitFor([&] { return server->RequestCount("/stall") > 0; });
    server.reset();
  });

  // The limit is long so that a stall which outlives the server shows up as a timeout, not as an
  // empty reply.
  const CurlReply reply = Perform({.url = url, .timeoutMs = 30000});
  stopper.join();

  EXPECT_EQ(reply.code, CURLE_GOT_NOTHING);
}

// Whatever a handler captured may be destroyed once its route is removed, also while a request
// is being answered.
TEST(LoopbackHttpServerTest, RemovingARouteWaitsForItsHandlerAndThenAnswers404) {
  LoopbackHttpServer server;
  // A promise can be fulfilled only once, so this handler must run for a single request; the last
  // request of the test comes after the removal and does not reach it.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> handlerEnded{false};
  server.SetHandler("GET", "/h", [&](const RecordedRequest&) {
    entered.set_value();
    released.wait();
    // Set as the last step before answering, so a removal that returns too early reads false.
    handlerEnded = true;
    return ScriptedResponse{.body = "answered"};
  });
  std::thread client([&] { EXPECT_EQ(Get(server, "/h").body, "answered"); });
  // Without this wait the removal could come before the request, and the client would get 404
  // instead of the handler's answer.
  entered.get_future().wait();
  bool endedBeforeRemoval = false;
  std::thread remover([&] {
    server.RemoveRoute("GET", "/h");
    endedBeforeRemoval = handlerEnded;
  });
  // Gives the removal time to return too early, were it not to wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release.set_value();
  // Joining the remover makes its write to the plain bool visible here before it is checked.
  remover.join();
  client.join();

  EXPECT_TRUE(endedBeforeRemoval);
  EXPECT_EQ(Get(server, "/h").status, 404);
}

}  // namespace
}  // namespace testing_support
