/*
 * Tests HttpCommunicator in two ways: its static tables are called directly, and its requests run
 * against a loopback server. The fixture points the preferences at /files/f.bin; a RangeFileServer
 * serves content there, and a fault function or a scripted response replaces the normal answer.
 * Calls come in the order initialize, open a download, then downloadRemainingData until the result
 * is no longer HTTP_MORE_DATA_AVAILABLE. What was sent is read back from the server's recorded
 * requests, what was made of the answer from the result and getLastError.
 */
#include "download/engine/http_communicator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/engine/engine_test_server.h"
#include "download/engine/engine_test_timings.h"

namespace DLEHTTPCommunicator {
namespace {

using dle_test::RangeFileServer;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;

// noRetry outranks singleStream. A 408 gives 9 with both flags off, 13 for a single stream, and 5
// as soon as noRetry is set. A 207 is an error although it is a 2xx status, while 100 and 304
// count as no error.
TEST(HttpCommunicatorTableTest, StatusesMapToErrorTypes) {
  const struct {
    int status;
    bool singleStream;
    bool noRetry;
    // Plain numbers rather than enumerator names, so a changed enumerator value fails the test as
    // well as a changed mapping.
    int32_t type;
  } cases[] = {
      {200, false, false, 0},  {206, false, false, 0},  {304, false, false, 0},
      {100, false, false, 0},  {207, false, false, 5},  {301, false, false, 5},
      {401, false, false, 10}, {404, false, false, 6},  {407, false, false, 11},
      {408, false, false, 9},  {408, true, false, 13},  {408, true, true, 5},
      {408, false, true, 5},   {429, false, false, 5},  {429, true, false, 13},
      {429, true, true, 5},    {503, false, false, 12}, {503, true, false, 13},
      {503, false, true, 5},   {504, false, false, 12}, {504, true, false, 13},
      {500, false, false, 5},  {416, true, false, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HttpCommunicator::StatusErrorType(c.status, c.singleStream, c.noRetry), c.type)
        << c.status << " " << c.singleStream << " " << c.noRetry;
  }
}

// The name is split at its first backslash, so CORP\a\b gives the domain CORP and the user a\b. A
// name without a backslash is all user.
TEST(HttpCommunicatorTableTest, ProxyUserAndRetryAfterTexts) {
  const struct {
    const char* name;
    const char* domain;
    const char* user;
  } users[] = {{"CORP\\alice", "CORP", "alice"}, {"CORP\\a\\b", "CORP", "a\\b"}, {"alice", "", "alice"}};
  for (const auto& c : users) {
    // Starts non-empty, so the row without a domain proves that SplitProxyUser clears the old
    // value.
    std::string domain = "x";
    std::string user;
    HttpCommunicator::SplitProxyUser(c.name, domain, user);
    EXPECT_EQ(domain, c.domain);
    EXPECT_EQ(user, c.user);
  }
  EXPECT_EQ(HttpCommunicator::RetryAfterSeconds("45"), 45u);
  // A leading blank is skipped and parsing stops at the first character that is not a digit.
  EXPECT_EQ(HttpCommunicator::RetryAfterSeconds(" 7 s"), 7u);
  EXPECT_EQ(HttpCommunicator::RetryAfterSeconds("Wed, 21 Oct 2026 07:28:00 GMT"), 0u);
  EXPECT_EQ(HttpCommunicator::RetryAfterSeconds(""), 0u);
}

// Shares one server, one set of preferences and one proxy holder within a test. The holder has no
// manager, so these requests run without a ProxyManager.
class HttpCommunicatorTest : public ::testing::Test {
 protected:
  HttpCommunicatorTest() {
    dle::DownloadSession session;
    session.serverfullpath = server_.BaseUrl() + "/files/f.bin";
    dle::initFromSession(preferences_, session);
  }

  // HttpCommunicator keeps a reference to its timings, so they live in the fixture and outlast the
  // communicators made inside a test.
  dle::EngineTimings timings_ = dle_test::FastTimings();
  LoopbackHttpServer server_;
  dle::DleWorkingPreferences preferences_;
  dle::ProxyHolder proxy_;
};

// The port is left out when it is the scheme's own: 80 for http, 443 for https. Port 80 under
// https has to stay in the URL.
TEST_F(HttpCommunicatorTest, UrlsLeaveOutTheSchemesOwnPort) {
  HttpCommunicator communicator(timings_);
  communicator.initialize(&proxy_, &preferences_);
  // Changed after initialize on purpose: the communicator holds a pointer to the preferences, so
  // later URLs follow the new values.
  preferences_.host = "h";
  // Holds a raw blank and a finished escape. The blank becomes %20, while the existing %20 must
  // not turn into %2520.
  preferences_.path = "a b/c%20d";
  const struct {
    uint32_t https;
    uint64_t port;
    const char* url;
  } cases[] = {{0, 80, "http://h/a%20b/c%20d"},
               {1, 443, "https://h/a%20b/c%20d"},
               {1, 80, "https://h:80/a%20b/c%20d"},
               {0, 8080, "http://h:8080/a%20b/c%20d"}};
  for (const auto& c : cases) {
    preferences_.isHttps = c.https;
    preferences_.port = c.port;
    EXPECT_EQ(communicator.getRequestUrl(), c.url);
  }
  // An encoded path passes through untouched, blank included. Scheme and port are still those of
  // the last table row.
  preferences_.urlIsEncoded = true;
  EXPECT_EQ(communicator.getRequestUrl(), "http://h:8080/a b/c%20d");
}

// Covers the HEAD path: a good answer first, then statuses that must end up in getLastError.
TEST_F(HttpCommunicatorTest, HeadGivesSizeAndHeadersAndStatusErrors) {
  RangeFileServer file(server_, "/files/f.bin", dle_test::RandomContent(1000));
  HttpCommunicator communicator(timings_);
  communicator.initialize(&proxy_, &preferences_);
  uint64_t size = 0;
  ASSERT_TRUE(communicator.getRemoteFileSize(size));
  EXPECT_EQ(size, 1000u);
  std::string etag;
  ASSERT_TRUE(communicator.getResponseHeaderValue("etag", etag));
  EXPECT_EQ(etag, "\"v1\"");
  EXPECT_EQ(server_.Requests().back().Header("User-Agent"), "Orvane");

  server_.Script("HEAD", "/files/f.bin", ScriptedResponse{404});
  EXPECT_FALSE(communicator.getRemoteFileSize(size));
  EXPECT_EQ(communicator.getLastError().type, dle::ERROR_HTTP_NOT_FOUND);
  EXPECT_EQ(communicator.getLastError().code, 404);

  // With a single stream active, a 503 may be waited out for as long as its Retry-After says, up
  // to a bound. The two values straddle it: 61 seconds is fatal, 60 is still accepted and handed
  // on in retryAfterSeconds.
  ScriptedResponse busy{503, {{"Retry-After", "61"}}};
  server_.Script("HEAD", "/files/f.bin", busy);
  preferences_.singleStreamActive = true;
  EXPECT_FALSE(communicator.getRemoteFileSize(size));
  EXPECT_EQ(communicator.getLastError().type, dle::ERROR_HTTP_FATAL);
  busy.headers = {{"Retry-After", "60"}};
  server_.Script("HEAD", "/files/f.bin", busy);
  EXPECT_FALSE(communicator.getRemoteFileSize(size));
  EXPECT_EQ(communicator.getLastError().type, dle::ERROR_HTTP_RETRY_AFTER);
  EXPECT_EQ(communicator.getLastError().retryAfterSeconds, 60u);
}

// For a size of 1000 the probe must ask for bytes 998-999. Files of 0 or 1 byte have no last two
// bytes and are accepted without a GET. A 200 fails even with a body of the right length, and so
// does a 206 with three bytes instead of two.
TEST_F(HttpCommunicatorTest, ProbeAsksForTheLastTwoBytesAndInsistsOn206) {
  const std::string content = dle_test::RandomContent(1000);
  const struct {
    const char* name;
    uint64_t size;
    std::optional<ScriptedResponse> answer;
    bool stall;
    bool accepted;
    // Number of GET requests the server should have seen.
    size_t gets;
  } cases[] = {
      {"served", 1000, std::nullopt, false, true, 1},
      {"200 with length 2", 1000, ScriptedResponse{200, {}, "ab"}, false, false, 1},
      {"206 of three bytes", 1000,
       ScriptedResponse{206, {{"Content-Range", "bytes 997-999/1000"}}, "abc"}, false, false, 1},
      {"empty file", 0, std::nullopt, false, true, 0},
      {"one byte", 1, std::nullopt, false, true, 0},
      {"stall", 1000, ScriptedResponse{206}, true, false, 1},
      {"not found", 1000, ScriptedResponse{404}, false, false, 1},
  };
  for (const auto& c : cases) {
    // A new server for each row, so the recorded requests belong to this row alone.
    LoopbackHttpServer server;
    RangeFileServer file(server, "/files/f.bin", content);
    if (c.answer) {
      ScriptedResponse answer = *c.answer;
      // A stalled answer never completes, so the probe has to give up by itself and report that
      // ranges are not accepted.
      answer.stall = c.stall;
      file.SetFault([answer](const RecordedRequest& request, int) -> std::optional<ScriptedResponse> {
        // The fault is limited to GET, which is the probe; a HEAD still gets the normal answer.
        if (request.method == "GET") return answer;
        return std::nullopt;
      });
    }
    dle::DownloadSession session;
    session.serverfullpath = server.BaseUrl() + "/files/f.bin";
    dle::DleWorkingPreferences preferences;
    dle::initFromSession(preferences, session);
    HttpCommunicator communicator(timings_);
    communicator.initialize(&proxy_, &preferences);
    EXPECT_EQ(communicator.checkByteRangeAcceptanceByServer(c.size, true), c.accepted) << c.name;
    size_t gets = 0;
    for (const RecordedRequest& request : server.Requests()) {
      // The call allows another HEAD, which would be recorded too and must not be counted.
      if (request.method != "GET") continue;
      ++gets;
      EXPECT_EQ(request.Header("Range"), "bytes=998-999") << c.name;
    }
    EXPECT_EQ(gets, c.gets) << c.name;
  }
}

// A 200 carries the file from byte 0, so it fits 0-99999 but would put wrong bytes into
// 1000-50999. The 206 for 0-49999 has the right length of 50000 and is refused for its start. The
// short body delivers 20000 of the 50000 bytes it declares.
TEST_F(HttpCommunicatorTest, ARangedReadAcceptsOnlyTheRangeAskedFor) {
  const std::string content = dle_test::RandomContent(100000);
  const struct {
    const char* name;
    uint64_t first;
    uint64_t last;
    std::optional<ScriptedResponse> answer;
    int result;
    int32_t type;
  } cases[] = {
      {"206 exact", 1000, 50999, std::nullopt, HTTP_READ_COMPLETE, 0},
      {"200 to a middle range", 1000, 50999, ScriptedResponse{200, {}, content}, HTTP_READ_ERROR,
       dle::ERROR_HTTP_CONNECTION_ERR},
      {"200 for the whole file", 0, 99999, ScriptedResponse{200, {}, content}, HTTP_READ_COMPLETE, 0},
      {"206 of another range", 1000, 50999,
       ScriptedResponse{206, {{"Content-Range", "bytes 0-49999/100000"}}, content.substr(0, 50000)},
       HTTP_READ_ERROR, dle::ERROR_HTTP_CONNECTION_ERR},
      {"short body", 1000, 50999,
       ScriptedResponse{206,
                        {{"Content-Range", "bytes 1000-50999/100000"},
                         {"Content-Length", "50000"},
                         {"Connection", "close"}},
                        content.substr(1000, 20000)},
       HTTP_READ_ERROR, dle::ERROR_HTTP_CONNECTION_ERR},
      {"503", 1000, 50999, ScriptedResponse{503}, HTTP_READ_ERROR, dle::ERROR_HTTP_INTERMITTENT},
  };
  for (const auto& c : cases) {
    RangeFileServer file(server_, "/files/f.bin", content);
    if (c.answer) {
      const ScriptedResponse answer = *c.answer;
      file.SetFault([answer](const RecordedRequest&, int) -> std::optional<ScriptedResponse> {
        return answer;
      });
    }
    HttpCommunicator communicator(timings_);
    communicator.initialize(&proxy_, &preferences_);
    // Opening succeeds even for the rows that fail; a bad status or range shows up in the reads.
    ASSERT_TRUE(communicator.initHttpDownload(c.first, c.last)) << c.name;
    // Both ends are inclusive: 50999 - 1000 + 1 = 50000 bytes.
    std::string buffer(c.last - c.first + 1, '\0');
    uint64_t filled = 0;
    int result = HTTP_MORE_DATA_AVAILABLE;
    while (result == HTTP_MORE_DATA_AVAILABLE) {
      uint64_t bytes = 0;
      // One call may fill just part of the buffer. It reports its own byte count, so the write
      // position and the room left are moved on after each call.
      result = communicator.downloadRemainingData(
          reinterpret_cast<uint8_t*>(buffer.data()) + filled, bytes, buffer.size() - filled);
      filled += bytes;
    }
    EXPECT_EQ(result, c.result) << c.name;
    ASSERT_FALSE(server_.Requests().empty());
    EXPECT_EQ(server_.Requests().back().Header("Range"),
              "bytes=" + std::to_string(c.first) + "-" + std::to_string(c.last));
    if (c.result == HTTP_READ_COMPLETE) {
      EXPECT_EQ(buffer, content.substr(c.first, c.last - c.first + 1)) << c.name;
    } else {
      EXPECT_EQ(communicator.getLastError().type, c.type) << c.name;
    }
    communicator.closeConnection();
  }
}

// The server sends 30000 of 100000 bytes and then resets the connection.
TEST_F(HttpCommunicatorTest, ResetMidBodyIsARetriedNetworkError) {
  const std::string content = dle_test::RandomContent(100000);
  RangeFileServer file(server_, "/files/f.bin", content);
  file.SetFault([&](const RecordedRequest&, int) -> std::optional<ScriptedResponse> {
    ScriptedResponse answer{206, {{"Content-Range", "bytes 0-99999/100000"}}, content};
    answer.resetAfterBodyBytes = 30000;
    return answer;
  });
  HttpCommunicator communicator(timings_);
  communicator.initialize(&proxy_, &preferences_);
  ASSERT_TRUE(communicator.initHttpDownload(0, 99999));
  std::string buffer(100000, '\0');
  uint64_t filled = 0;
  int result = HTTP_MORE_DATA_AVAILABLE;
  while (result == HTTP_MORE_DATA_AVAILABLE) {
    uint64_t bytes = 0;
    result = communicator.downloadRemainingData(reinterpret_cast<uint8_t*>(buffer.data()) + filled,
                                                bytes, buffer.size() - filled);
    filled += bytes;
  }
  EXPECT_EQ(result, HTTP_READ_ERROR);
  // An upper bound, not an exact count, because a reset can discard bytes that were received but
  // not yet read.
  EXPECT_LE(filled, 30000u);
  const int32_t type = communicator.getLastError().type;
  // Either type is accepted, since a reset can surface in more than one way.
  EXPECT_TRUE(type == dle::ERROR_HTTP_SERVER_UNREACHABLE || type == dle::ERROR_HTTP_CONNECTION_ERR)
      << type;
}

// A read waiting on a stalled server must end when another thread closes the connection.
TEST_F(HttpCommunicatorTest, CloseFromAnotherThreadEndsAWaitingRead) {
  RangeFileServer file(server_, "/files/f.bin", dle_test::RandomContent(1000));
  file.SetFault([](const RecordedRequest&, int) -> std::optional<ScriptedResponse> {
    ScriptedResponse answer{206};
    answer.stall = true;
    return answer;
  });
  dle::EngineTimings timings = timings_;
  // Longer than the 1500 ms limit below, so a read that merely sat out its slice would fail the
  // test. Closing after 100 ms has to be what ends it.
  timings.readSlice = std::chrono::milliseconds(2000);
  HttpCommunicator communicator(timings);
  communicator.initialize(&proxy_, &preferences_);
  ASSERT_TRUE(communicator.initHttpDownload(0, 999));
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    communicator.closeConnection();
  });
  uint8_t buffer[1000];
  uint64_t bytes = 0;
  const auto before = std::chrono::steady_clock::now();
  int result = HTTP_MORE_DATA_AVAILABLE;
  while (result == HTTP_MORE_DATA_AVAILABLE) result = communicator.downloadRemainingData(buffer, bytes, 1000);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
  EXPECT_EQ(result, HTTP_READ_ERROR);
  // The closer uses communicator by reference, and a std::thread must be joined before it is
  // destroyed.
  closer.join();
  // Never read: closes at once.
  HttpCommunicator idle(timings);
  idle.closeConnection();
}

}  // namespace
}  // namespace DLEHTTPCommunicator

namespace DLEHTTPCommunicator {
namespace {

// The HEAD answer sets a cookie, and a later GET from a different communicator has to send it.
TEST_F(HttpCommunicatorTest, CookiesSetByOneRequestGoWithTheNext) {
  const std::string content = dle_test::RandomContent(1000);
  RangeFileServer file(server_, "/files/f.bin", content);
  file.SetFault([](const RecordedRequest& request, int) -> std::optional<ScriptedResponse> {
    if (request.method != "HEAD") return std::nullopt;
    return ScriptedResponse{200, {{"Set-Cookie", "sid=abc; Path=/"}, {"Content-Length", "1000"}}, ""};
  });
  // Set before applyPreferences, so the check on X-Custom also shows that the header survives that
  // call.
  preferences_.customHeaders = {{"X-Custom", "1"}};
  dle::applyPreferences(preferences_, dle::DlePreferences());
  HttpCommunicator head(timings_);
  head.initialize(&proxy_, &preferences_);
  uint64_t size = 0;
  ASSERT_TRUE(head.getRemoteFileSize(size));
  // A second object on purpose: the cookie can reach it only through state the communicators
  // share.
  HttpCommunicator get(timings_);
  get.initialize(&proxy_, &preferences_);
  ASSERT_TRUE(get.initHttpDownload(0, 999));
  std::string buffer(1000, '\0');
  uint64_t filled = 0;
  int result = HTTP_MORE_DATA_AVAILABLE;
  while (result == HTTP_MORE_DATA_AVAILABLE) {
    uint64_t bytes = 0;
    result = get.downloadRemainingData(reinterpret_cast<uint8_t*>(buffer.data()) + filled, bytes,
                                       buffer.size() - filled);
    filled += bytes;
  }
  ASSERT_EQ(result, HTTP_READ_COMPLETE);
  const RecordedRequest request = server_.Requests().back();
  EXPECT_EQ(request.Header("Cookie"), "sid=abc");
  EXPECT_EQ(request.Header("X-Custom"), "1");
  EXPECT_EQ(request.Header("Range"), "bytes=0-999");
}

}  // namespace
}  // namespace DLEHTTPCommunicator
