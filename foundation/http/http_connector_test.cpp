/*
 * Exercises the whole connector over loopback sockets, first its blocking calls and then its
 * worker thread. A test scripts an answer on the fixture's server, sends a request, and checks the
 * returned code together with the body, headers, log records and what the server received. Where
 * exact bytes matter, a small raw server replaces the scripted one. The asynchronous tests hand
 * the callback a stack object as user data, so they wait for, cancel or join the worker before
 * that object goes away.
 */
#include "foundation/http/http_connector.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/http/http_connector_test_fixture.h"
#include "foundation/text/string_utils.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/wait_for.h"

namespace {

using testing_support::GzipForTest;
using testing_support::ScriptedResponse;

class HTTPConnectorTest : public http_test::HTTPConnectorTestBase {};

// Answers every connection with the same bytes, whatever they are, and keeps the raw request
// (head and any body the client sent with it) for the test to look at.
class RawReplyServer {
 public:
  // The listener is open before the constructor returns, so a client can connect at once even if
  // the thread has not yet reached its wait. The thread starts in the body, when the members it
  // uses are all constructed.
  explicit RawReplyServer(std::string reply)
      : reply_(std::move(reply)), listener_(testing_support::ListenOnLoopback(&port_)) {
    thread_ = std::thread([this] { Serve(); });
  }
  // The signal must come before the join: Serve otherwise keeps waiting for connections and the
  // join would not return. Joining here also keeps the thread from touching members that are being
  // destroyed.
  ~RawReplyServer() {
    stop_.Trigger();
    thread_.join();
  }
  int port() const { return port_; }
  // Returns a copy under the lock, because the serving thread may be writing the next request.
  std::string LastRequest() {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  // Handles one connection at a time: read the head, collect what follows, store it, reply. A read
  // that fails or meets the end of the stream ends only the reading; the reply is still sent.
  void Serve() {
    while (testing_support::WaitReadable(listener_.Get(), stop_)) {
      // Closed at the end of each round, which also marks the end of a reply that has no
      // Content-Length.
      const ScopedFd connection(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection.IsValid()) continue;
      std::string received;
      char buffer[4096];
      // The head, and then a short wait for a body that may follow it.
      while (received.find("\r\n\r\n") == std::string::npos &&
             testing_support::WaitReadable(connection.Get(), stop_)) {
        const ssize_t count = read(connection.Get(), buffer, sizeof buffer);
        if (count <= 0) break;
        received.append(buffer, static_cast<size_t>(count));
      }
      // The body is not parsed by length, so that a body the client should not have sent is caught
      // too. Reading stops after 100 ms of silence, which delays the reply by that much while the
      // client keeps its side open.
      pollfd more{connection.Get(), POLLIN, 0};
      while (poll(&more, 1, 100) > 0) {
        const ssize_t count = read(connection.Get(), buffer, sizeof buffer);
        if (count <= 0) break;
        received.append(buffer, static_cast<size_t>(count));
      }
      {
        // Stored before the reply goes out, so a test whose Send has returned finds its own
        // request here.
        std::lock_guard lock(mutex_);
        request_ = received;
      }
      testing_support::SendAll(connection.Get(), reply_);
    }
  }

  const std::string reply_;
  // Must stay declared before listener_: members are initialised in declaration order, and opening
  // the listener writes the chosen port here. Placed after it, the initial 0 would overwrite that
  // port.
  int port_ = 0;
  ScopedFd listener_;
  testing_support::StopSignal stop_;
  std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};

// The request is received and counted but not answered, which leaves the client waiting until it
// times out or is cancelled.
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

// Status and headers keep the defaults of ScriptedResponse.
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
  // Error statuses still hand over their body, and a redirect counts as success with its own body.
  // A connection dropped without an answer gives 68, the code of a protocol failure, not a socket
  // error.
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
  // One time unit, which is 100 ms in this fixture: the cancel test below counts 36000 units as an
  // hour.
  request.timeout = 1;
  EXPECT_EQ(kHTTPConnectorTimeout, Send(request));
  EXPECT_EQ(1, CountLines("HTTP stream status received: 2."));
}

TEST_F(HTTPConnectorTest, ZeroTimeoutMeansAtOnce) {
  // The answer would come after 2 s. If 0 meant no limit, or fell back to the fixture's usual 50
  // units (5 s), the request would succeed instead of timing out.
  server_.Script("GET", "/slow", Delayed(2000, "late"));
  HTTPConnectorRequest request = Request("GET", "/slow");
  request.timeout = 0;
  EXPECT_EQ(kHTTPConnectorTimeout, Send(request));
}

TEST_F(HTTPConnectorTest, UnreachableServerGivesSocketError) {
  HTTPConnectorRequest request = Request("GET", "/x");
  // Relies on nothing listening on port 1 of this machine, so the connection is refused.
  request.port = 1;
  EXPECT_EQ(kHTTPConnectorPOSIXError, Send(request));
  EXPECT_TRUE(target_.Contains("Stream error: "));
}

TEST_F(HTTPConnectorTest, InvalidRequestsSendNothing) {
  HTTPConnectorRequest noHost = Request("GET", "/x");
  noHost.host.clear();
  // A missing host or method is the caller's mistake and gives 4 with a log line, while text that
  // cannot be put on the wire, as further down, gives 5.
  EXPECT_EQ(kHTTPConnectorInvalidArguments, Send(noHost));
  EXPECT_EQ(kHTTPConnectorInvalidArguments, Send(Request("", "/x")));
  EXPECT_EQ(2, CountLines("Invalid arguments to SendHTTPRequest"));

  // Text that would change the request's framing never reaches the wire.
  EXPECT_EQ(kHTTPConnectorFailure, Send(Request("GET /y HTTP/1.1\r\nX:", "/x")));
  HTTPConnectorRequest splitHeader = Request("GET", "/x");
  splitHeader.headers["X-Note"] = "a\r\nInjected: yes";
  EXPECT_EQ(kHTTPConnectorFailure, Send(splitHeader));
  // The space would end the request target early and turn the rest into the protocol version.
  HTTPConnectorRequest badURL = Request("GET", "/x y");
  EXPECT_EQ(kHTTPConnectorFailure, Send(badURL));
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HTTPConnectorTest, BearerTokenGoesOnlyOverTLSOrToThisMachine) {
  HTTPConnectorRequest remote = Request("GET", "/x");
  // Names under .invalid do not resolve, so an attempt to connect would give the name resolution
  // code 66. Getting 4 shows that the refusal comes first.
  remote.host = "http://service.example.invalid";
  remote.port = 0;
  remote.headers["authorization"] = "Bearer secret-token";
  EXPECT_EQ(kHTTPConnectorInvalidArguments, Send(remote));

  server_.Script("GET", "/x", {200, {}, "ok"});
  HTTPConnectorRequest local = Request("GET", "/x");
  // Plain http is accepted here because the token does not leave the machine.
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
  // A header with an empty value is left out of the request altogether, as the loop below checks.
  custom.headers["X-Empty"] = "";
  ASSERT_EQ(0, Send(custom));
  sent = LastRequest();
  EXPECT_EQ("compress, gzip", sent->Header("Accept-Encoding"));
  EXPECT_EQ("Caller", sent->Header("User-Agent"));
  // Counting both spellings catches a default sent next to the caller's own header, which a
  // look-up by name could miss.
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
    // The server's view of the request: with GET and DELETE the body given by the caller must be
    // dropped along with its length line.
    const auto sent = LastRequest();
    EXPECT_EQ(c.method, sent->method);
    EXPECT_EQ(c.sendsBody ? "twelve bytes" : "", sent->body) << c.method;
    const std::string length = sent->Header("Content-Length");
    // Strips the padding before comparing: "   12" has its first other character at 3 and gives
    // "12". With no header the search gives npos, and the min brings it back to 0, since substr
    // throws for a start beyond the end.
    EXPECT_EQ(c.sendsBody ? "12" : "",
              length.substr(std::min(length.size(), length.find_first_not_of(' '))))
        << c.method;
  }
}

// Methods are case-sensitive, so "post" is sent as written and is not taken for POST. The raw
// server shows the bytes themselves, where a stray body or length line would be visible.
TEST_F(HTTPConnectorTest, LowerCasePostSendsNoBody) {
  RawReplyServer raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  HTTPConnectorRequest request = Request("post", "/b");
  request.port = raw.port();
  request.body = "twelve bytes";
  ASSERT_EQ(0, Send(request));
  EXPECT_EQ("ok", body_);
  const std::string sent = raw.LastRequest();
  EXPECT_TRUE(sent.starts_with("post /b HTTP/1.1\r\n")) << sent;
  EXPECT_EQ(std::string::npos, sent.find("twelve bytes")) << sent;
  EXPECT_EQ(std::string::npos, ToLowerCase(sent).find("content-length")) << sent;
}

TEST_F(HTTPConnectorTest, MalformedStatusLineIsABrokenReply) {
  // In turn: a status that is no number, one with four digits, one with two, no status line at
  // all, and an unknown HTTP version. None may pass as success, though some carry a readable body.
  for (const char* reply :
       {"HTTP/1.1 abc OK\r\n\r\nbody", "HTTP/1.1 2000 OK\r\nContent-Length: 4\r\n\r\nbody",
        "HTTP/1.1 99 OK\r\n\r\n", "garbage\r\n\r\nbody", "HTTP/9.1 200 OK\r\n\r\n"}) {
    RawReplyServer raw(reply);
    HTTPConnectorRequest request = Request("GET", "/x");
    request.port = raw.port();
    EXPECT_EQ(kHTTPConnectorHTTPError, Send(request)) << reply;
  }
}

TEST_F(HTTPConnectorTest, OnlyHTTPAndHTTPSAreSpoken) {
  for (const char* host : {"ftp://127.0.0.1", "file://", "gopher://127.0.0.1", "dict://127.0.0.1",
                           "telnet://127.0.0.1", "smtp://127.0.0.1"}) {
    HTTPConnectorRequest request = Request("GET", "/x");
    request.host = host;
    EXPECT_EQ(kHTTPConnectorFailure, Send(request)) << host;
  }
  // This path exists on many Linux systems, so a client that honoured the file scheme could return
  // its contents with a success code.
  HTTPConnectorRequest file = Request("GET", "/etc/hostname");
  file.host = "file://";
  file.port = 0;
  EXPECT_EQ(kHTTPConnectorFailure, Send(file));
  EXPECT_EQ("", body_);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HTTPConnectorTest, ResponsesBeyondTheLimitEndWithTheirOwnCode) {
  const std::string large(64 * 1024, 'x');
  server_.Script("GET", "/large", {200, {}, large});
  server_.Script("GET", "/bomb", {200, {{"Content-Encoding", "gzip"}}, GzipForTest(large)});
  struct Case {
    const char* path;
    size_t limit;
    HTTPConnectorResponse expected;
  };
  // The limit is inclusive: 65536 bytes pass at 65536 and fail at 65535 with code 6. A limit of 0
  // admits no bytes rather than any number. The gzip body is far smaller than either limit on the
  // wire, so its refusal has to come from counting the inflated bytes.
  for (const Case c : {Case{"/large", large.size(), 0}, Case{"/large", large.size() - 1, 6},
                       Case{"/large", 0, 6}, Case{"/bomb", large.size(), 0},
                       Case{"/bomb", large.size() - 1, 6}}) {
    HTTPConnectorRequest request = Request("GET", c.path);
    request.maxResponseBytes = c.limit;
    EXPECT_EQ(c.expected, Send(request)) << c.path << " " << c.limit;
    // A response over the limit hands over nothing, not its first part.
    EXPECT_EQ(c.expected == 0 ? large : "", body_) << c.path << " " << c.limit;
  }
  // One line for each of the three refused cases. The raw and the inflated check word theirs
  // differently, so the counts are added up.
  EXPECT_EQ(3, CountLines("Response message is larger than " + std::to_string(large.size() - 1) +
                          " bytes") +
                   CountLines("Response message is larger than 0 bytes") +
                   CountLines("Response message inflates to more than " +
                              std::to_string(large.size() - 1) + " bytes"));
}

TEST_F(HTTPConnectorTest, PortsOutsideTheirRangeAreInvalid) {
  // The first values on each side of the range, one further out, and the smallest int32_t.
  for (const int32_t port : {-1, 65536, 70000, INT32_MIN}) {
    HTTPConnectorRequest request = Request("GET", "/x");
    request.port = port;
    EXPECT_EQ(kHTTPConnectorInvalidArguments, Send(request)) << port;
    // The asynchronous call checks the port before it starts a worker, so the null callback is not
    // reached.
    EXPECT_EQ(kHTTPConnectorInvalidArguments,
              connector_.SendHTTPRequestAsync(request, nullptr, nullptr))
        << port;
  }
  EXPECT_TRUE(server_.Requests().empty());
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
  // The header stays although the body is already inflated, so a caller must not take it as a sign
  // to inflate again.
  EXPECT_EQ("gzip", headers_["Content-Encoding"]);

  // "x-gzip" is treated as gzip too. When inflating fails, the raw bytes are kept and the result
  // still follows the status, here 0; only the log tells of the failure.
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
  // One exchange, so the proxy settings are read and reported once.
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
  // Detaches the logger from the connector while target_ stays in place, so any record found there
  // would have come past the null check. The 404 is used because it would normally be logged.
  connector_.SetLogger(nullptr);
  server_.Script("GET", "/quiet", {404, {}, ""});
  EXPECT_EQ(404, Send(Request("GET", "/quiet")));
  EXPECT_TRUE(target_.Records().empty());
}

// Holds one callback's outcome. The promise can be fulfilled only once, so each request needs its
// own object, and the object must outlive the callback. A result of -1 means that no callback has
// run.
struct AsyncResult {
  std::promise<void> done;
  HTTPConnectorResponse result = -1;
  HTTPHeaderMap headers;
  std::string body;
};

// Copies everything out first and signals last: a test that waited on the future then sees
// complete fields without a lock.
void RecordAsync(HTTPConnectorResponse result, HTTPHeaderMap* headers, std::string* body,
                 void* userData) {
  auto* out = static_cast<AsyncResult*>(userData);
  out->result = result;
  out->headers = *headers;
  out->body = *body;
  out->done.set_value();
}

TEST_F(HTTPConnectorTest, AsyncRequestsRunOneAtATime) {
  // The 300 ms delay keeps the first request running while the second is offered.
  server_.Script("GET", "/slow", {200, {{"X-Slow", "1"}}, "slow body", 300, false, false});
  AsyncResult first;
  ASSERT_EQ(0, connector_.SendHTTPRequestAsync(Request("GET", "/slow"), &first, RecordAsync));
  // The null user data would crash RecordAsync, so the refused request must not reach its
  // callback.
  EXPECT_EQ(kHTTPConnectorInvalidArguments,
            connector_.SendHTTPRequestAsync(Request("GET", "/slow"), nullptr, RecordAsync));
  EXPECT_EQ(1, CountLines("SendHTTPRequestAsync: Another async request already in progress "));
  // The 30 s bound turns a lost callback into a failed test instead of a hang.
  ASSERT_EQ(std::future_status::ready, first.done.get_future().wait_for(std::chrono::seconds(30)));
  EXPECT_EQ(0, first.result);
  EXPECT_EQ("slow body", first.body);
  EXPECT_EQ("1", first.headers["X-Slow"]);

  // Once the callback has returned the connector takes a new request; retry briefly until the
  // worker has cleared its mark after the callback.
  server_.Script("GET", "/next", {404, {}, "no"});
  AsyncResult second;
  HTTPConnectorResponse accepted = -1;
  // A refused attempt leaves "second" untouched, so offering it again is fine; the loop stops at
  // the first acceptance, and its promise is set once.
  ASSERT_TRUE(testing_support::WaitFor([&] {
    accepted = connector_.SendHTTPRequestAsync(Request("GET", "/next"), &second, RecordAsync);
    return accepted == 0;
  }));
  ASSERT_EQ(std::future_status::ready, second.done.get_future().wait_for(std::chrono::seconds(30)));
  EXPECT_EQ(404, second.result);
  // The refused request never reached the server.
  EXPECT_EQ(1u, server_.RequestCount("/slow"));
}

TEST_F(HTTPConnectorTest, AsyncRefusesInvalidArguments) {
  EXPECT_EQ(kHTTPConnectorInvalidArguments,
            connector_.SendHTTPRequestAsync(Request("", "/x"), nullptr, RecordAsync));
  EXPECT_EQ(1, CountLines("SendHTTPRequestAsync: Invalid arguments"));
  // The refusal left the connector idle.
  server_.Script("GET", "/x", {200, {}, "ok"});
  AsyncResult result;
  // If the refusal had left the busy mark set, this call would give 4.
  ASSERT_EQ(0, connector_.SendHTTPRequestAsync(Request("GET", "/x"), &result, RecordAsync));
  ASSERT_EQ(std::future_status::ready, result.done.get_future().wait_for(std::chrono::seconds(30)));
  EXPECT_EQ(0, result.result);
}

void MustNotBeCalled(HTTPConnectorResponse, HTTPHeaderMap*, std::string*, void* userData) {
  *static_cast<bool*>(userData) = true;
}

TEST_F(HTTPConnectorTest, DestroyingTheConnectorStopsItsWorkerWithoutCallback) {
  server_.Script("GET", "/stall", Stalling());
  // A plain bool is enough although the worker would write it: the test reads it after the
  // destructor has joined the worker.
  bool called = false;
  const auto started = std::chrono::steady_clock::now();
  {
    // A connector of its own, in an inner scope, so that its destructor runs before the checks. It
    // keeps the default unit of one second, which makes 3600 an hour.
    HTTPConnector connector;
    HTTPConnectorRequest request = Request("GET", "/stall");
    request.timeout = 3600;
    ASSERT_EQ(0, connector.SendHTTPRequestAsync(request, &called, MustNotBeCalled));
    // Without this wait the destructor could run before the exchange had begun, and the test would
    // not show that a waiting request is interrupted.
    ASSERT_TRUE(testing_support::WaitFor([&] { return server_.RequestCount("/stall") > 0; }));
    ASSERT_EQ(1u, server_.RequestCount("/stall"));
  }
  EXPECT_FALSE(called);
  // Far below the hour the request would otherwise wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));
}

TEST_F(HTTPConnectorTest, CancelAsyncStopsTheExchangeWithoutCallbackAndKeepsTheConnector) {
  server_.Script("GET", "/stall", Stalling());
  bool called = false;
  HTTPConnectorRequest request = Request("GET", "/stall");
  request.timeout = 36000;  // an hour at this test's time unit
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(0, connector_.SendHTTPRequestAsync(request, &called, MustNotBeCalled));
  ASSERT_TRUE(testing_support::WaitFor([&] { return server_.RequestCount("/stall") > 0; }));
  // Returns only after the worker has ended, so reading "called" on the next line is free of a
  // race.
  connector_.CancelAsync();
  EXPECT_FALSE(called);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));

  // Cancelling an idle connector does nothing, and the next request runs with its callback.
  connector_.CancelAsync();
  server_.Script("GET", "/after", {200, {}, "after"});
  AsyncResult after;
  ASSERT_EQ(0, connector_.SendHTTPRequestAsync(Request("GET", "/after"), &after, RecordAsync));
  ASSERT_EQ(std::future_status::ready, after.done.get_future().wait_for(std::chrono::seconds(30)));
  EXPECT_EQ("after", after.body);
}

TEST_F(HTTPConnectorTest, JoinAsyncReturnsOnceTheCallbackHasRun) {
  // The delay makes it likely that the join begins while the exchange is still running, the case
  // it has to wait out.
  server_.Script("GET", "/late", Delayed(300, "late body"));
  AsyncResult late;
  ASSERT_EQ(0, connector_.SendHTTPRequestAsync(Request("GET", "/late"), &late, RecordAsync));
  connector_.JoinAsync();
  auto done = late.done.get_future();
  // A wait of zero only looks at the state: the callback must already have set the promise when
  // JoinAsync returns.
  ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(0)));
  EXPECT_EQ("late body", late.body);
  // Joining an idle connector returns at once.
  connector_.JoinAsync();
}

}  // namespace
