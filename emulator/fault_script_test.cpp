/*
 * Checks scripted faults over real HTTP: each test puts faults on a path of a freshly started
 * server and looks at what curl receives or what the request log holds. Faults are chosen by
 * request number, so the order and count of requests within a test matter. Tests that loop over
 * cases restart the server for each one, which gives them a new count and an empty script.
 */
#include "emulator/fault_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "emulator/emulator_test_fixture.h"
#include "tests/support/wait_for.h"

namespace emulator_test {
namespace {

using emulator::Fault;
using emulator::Interruption;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::WaitFor;

constexpr char kAsset[] = "/pkg/asset.bin";
// Well above the 100000 bytes after which transfers are cut below, so a cut one is clearly short.
// The Content-Length expected there repeats this number.
constexpr size_t kAssetSize = 300000;

class FaultScriptTest : public EmulatorTest {
 protected:
  // The base class goes first because it makes the root folder that the asset is written into.
  void SetUp() override {
    EmulatorTest::SetUp();
    Write("pkg/asset.bin", Pattern(kAssetSize));
  }
  // Looked up on every call, since Start() replaces the server and a kept reference would dangle.
  emulator::FaultScript& faults() { return server_->faults(); }
};

TEST_F(FaultScriptTest, StatusFaultAnswersOnlyTheRequestOfItsNumber) {
  faults().Add(kAsset, 2, Fault::Status(500, {{"X-Fault", "yes"}}, "broken"));

  const CurlReply first = Get(kAsset);
  const CurlReply second = Get(kAsset);
  const CurlReply third = Get(kAsset);

  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(second.status, 500);
  EXPECT_EQ(second.body, "broken");
  EXPECT_THAT(second.headers, HasSubstr("X-Fault: yes\r\n"));
  // The fault's headers replace the service's, so nothing that describes the file may remain.
  EXPECT_THAT(second.headers, Not(HasSubstr("ETag")));
  EXPECT_EQ(third.status, 200);
  EXPECT_EQ(third.body.size(), kAssetSize);
}

TEST_F(FaultScriptTest, BusyBurstsCarryRetryAfterAndThenEnd) {
  for (const int status : {503, 429}) {
    // Without a new server the second round would send requests 4 to 6, and a burst on 1 and 2
    // would never be met.
    Start();
    faults().AddBurst(kAsset, 1, 2, Fault::Busy(status, 7));

    std::vector<long> statuses;
    for (int i = 0; i < 3; ++i) {
      const CurlReply reply = Get(kAsset);
      statuses.push_back(reply.status);
      if (i < 2) {
        EXPECT_THAT(reply.headers, HasSubstr("Retry-After: 7\r\n"));
      }
    }

    EXPECT_EQ(statuses, (std::vector<long>{status, status, 200}));
  }
}

TEST_F(FaultScriptTest, AuthenticationChallengesNameTheirScheme) {
  faults().Add(kAsset, 1, Fault::Unauthorized());
  faults().Add(kAsset, 2, Fault::ProxyAuthenticationRequired());

  const CurlReply server = Get(kAsset);
  const CurlReply proxy = Get(kAsset);

  EXPECT_EQ(server.status, 401);
  EXPECT_THAT(server.headers, HasSubstr("WWW-Authenticate: Basic realm="));
  EXPECT_EQ(proxy.status, 407);
  EXPECT_THAT(proxy.headers, HasSubstr("Proxy-Authenticate: Basic realm="));
}

TEST_F(FaultScriptTest, HeaderFaultSendsAWrongContentRangeWithTheRightBytes) {
  Fault fault;
  // No status is set, so the file service still answers the range and only this header is
  // replaced. The body must be the 100 bytes from offset 100, whatever the header claims.
  fault.headers = {{"Content-Range", "bytes 0-9/10"}};
  faults().AddAlways(kAsset, fault);

  const CurlReply reply = Get(kAsset, {"Range: bytes=100-199"});

  EXPECT_EQ(reply.status, 206);
  EXPECT_THAT(reply.headers, HasSubstr("Content-Range: bytes 0-9/10\r\n"));
  EXPECT_THAT(reply.headers, Not(HasSubstr("bytes 100-199")));
  EXPECT_EQ(reply.body, Pattern(kAssetSize).substr(100, 100));
}

TEST_F(FaultScriptTest, IgnoredRangeGetsTheWholeFileWith200) {
  Fault fault;
  fault.ignoreRange = true;
  faults().Add(kAsset, 1, fault);

  // The same request is sent twice; the fault covers number 1 only, so the second shows the range
  // being honoured again.
  const CurlReply ignored = Get(kAsset, {"Range: bytes=100-199"});
  const CurlReply honoured = Get(kAsset, {"Range: bytes=100-199"});

  EXPECT_EQ(ignored.status, 200);
  EXPECT_EQ(ignored.body.size(), kAssetSize);
  EXPECT_THAT(ignored.headers, Not(HasSubstr("Content-Range")));
  EXPECT_EQ(honoured.status, 206);
  // The log keeps what the client asked for.
  EXPECT_EQ(server_->requests().To(kAsset).at(0).range, "bytes=100-199");
}

TEST_F(FaultScriptTest, ChangingETagDiffersOnEveryRequestAndStaysStrong) {
  // Sent before the fault is added, this takes number 1 and gives the unchanged tag to compare
  // with. The next two are requests 2 and 3, so their tags end in -r2 and -r3.
  const CurlReply plain = Get(kAsset);
  Fault fault;
  fault.changeETag = true;
  faults().AddAlways(kAsset, fault);

  const CurlReply first = Get(kAsset);
  // HEAD shares the count with GET, and its ETag is changed as well.
  const CurlReply second = Send({.method = "HEAD", .url = kAsset});

  const auto etag = [](const CurlReply& reply) {
    // 6 is the length of "ETag: "; the value runs from there to the end of the line.
    const size_t at = reply.headers.find("ETag: ");
    return reply.headers.substr(at + 6, reply.headers.find("\r\n", at) - at - 6);
  };
  EXPECT_NE(etag(first), etag(plain));
  EXPECT_NE(etag(second), etag(first));
  // Quotes at both ends and none inside: a weak tag, which starts with W/, would not match.
  EXPECT_THAT(etag(second), ::testing::MatchesRegex("\"[^\"]+\""));
}

TEST_F(FaultScriptTest, DelayHoldsTheAnswerBack) {
  Fault fault;
  fault.delayMs = 60000;
  faults().Add(kAsset, 1, fault);

  // The held request waits in a thread of its own, with more time than the delay, so that the
  // delay is known to be spent on it whatever the load.
  std::atomic<bool> answered{false};
  CurlReply delayed;
  // The address is copied here, before the thread runs, so the thread never touches `server_`,
  // which is reset below while it is still waiting.
  std::thread client([&, url = server_->BaseUrl() + kAsset] {
    delayed = testing_support::Perform({.url = url, .timeoutMs = 120000});
    answered = true;
  });
  // The request is logged before its delay is over. Waiting for that makes sure the held one is
  // number 1 and the next Get is number 2, which has no fault.
  EXPECT_TRUE(WaitFor([&] { return server_->requests().CountTo(kAsset) == 1; }));
  const CurlReply next = Get(kAsset);
  EXPECT_EQ(next.status, 200);
  EXPECT_FALSE(answered) << "the delayed answer came first";

  // Stopping the server cuts the delay short instead of waiting a minute, without an answer.
  server_.reset();
  // `delayed` is a plain object written by the thread, so it may be read only after the join.
  client.join();
  EXPECT_EQ(delayed.status, 0);
}

TEST_F(FaultScriptTest, InterruptionsMidBodyCutTheTransferAfterTheScriptedBytes) {
  struct Case {
    Interruption interruption;
    CURLcode code;
  };
  // The three are told apart by curl's error: a connection closed before the promised length, one
  // that was reset, and one that stays open until the client's time runs out.
  const Case cases[] = {
      {Interruption::kDrop, CURLE_PARTIAL_FILE},
      {Interruption::kReset, CURLE_RECV_ERROR},
      {Interruption::kStall, CURLE_OPERATION_TIMEDOUT},
  };
  const std::string whole = Pattern(kAssetSize);
  for (const Case& c : cases) {
    Start();
    faults().Add(kAsset, 1, Fault::Interrupt(c.interruption, 100000));

    // Only the stall is meant to run out of time, and only once the scripted bytes are in: a
    // slow machine (or the thread checker) needs seconds for them. The others end on their own.
    const bool stalls = c.interruption == Interruption::kStall;
    const CurlReply cut = Send({.url = kAsset, .timeoutMs = stalls ? 5000 : 60000});

    EXPECT_EQ(cut.code, c.code) << static_cast<int>(c.interruption);
    // The head still promises the full size, which is how curl can tell a dropped transfer from a
    // complete one.
    EXPECT_THAT(cut.headers, HasSubstr("Content-Length: 300000\r\n"));
    // These two hold for every interruption: no more than the scripted bytes arrive, and what does
    // arrive is an unaltered beginning of the file.
    EXPECT_LE(cut.body.size(), 100000u);
    EXPECT_EQ(cut.body, whole.substr(0, cut.body.size()));
    // A reset may discard bytes that were sent but not yet read.
    if (c.interruption != Interruption::kReset) {
      EXPECT_EQ(cut.body.size(), 100000u);
    }
    // This is request 2, which has no fault, so the server must still serve the whole file after
    // the cut.
    EXPECT_EQ(Get(kAsset).body.size(), kAssetSize);
  }
}

TEST_F(FaultScriptTest, InterruptionsBeforeTheHeadSendNothing) {
  // With no response bytes at all, a drop gives a different curl error from one in the middle of a
  // body.
  const std::pair<Interruption, CURLcode> cases[] = {
      {Interruption::kDrop, CURLE_GOT_NOTHING},
      {Interruption::kReset, CURLE_RECV_ERROR},
      {Interruption::kStall, CURLE_OPERATION_TIMEDOUT},
  };
  for (const auto& [interruption, code] : cases) {
    Start();
    // An empty count differs from 0: it holds back the response head too.
    faults().Add(kAsset, 1, Fault::Interrupt(interruption, std::nullopt));

    const bool stalls = interruption == Interruption::kStall;
    // Nothing is expected to arrive in a stall here, so a short limit is enough, unlike the stall
    // in mid-body.
    const CurlReply reply = Send({.url = kAsset, .timeoutMs = stalls ? 300 : 60000});

    EXPECT_EQ(reply.code, code) << static_cast<int>(interruption);
    EXPECT_EQ(reply.headers, "");
  }
}

TEST_F(FaultScriptTest, LogEntryCarriesMethodTargetRangeHeadersAndNumber) {
  // The query is part of the target but not of the path, so this request counts towards the asset
  // just like the HEAD after it.
  Get("/pkg/asset.bin?x=1", {"Range: bytes=5-9", "X-Trace: t1"});
  Send({.method = "HEAD", .url = kAsset});
  Get("/other");

  const auto log = server_->requests().All();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, kAsset);
  EXPECT_EQ(log[0].target, "/pkg/asset.bin?x=1");
  EXPECT_EQ(log[0].range, "bytes=5-9");
  // Header names are matched without regard to case: the client sent X-Trace.
  EXPECT_EQ(log[0].Header("x-trace"), "t1");
  EXPECT_EQ(log[0].Header("Range"), "bytes=5-9");
  EXPECT_EQ(log[0].number, 1u);
  EXPECT_EQ(log[1].method, "HEAD");
  EXPECT_EQ(log[1].range, "");
  EXPECT_EQ(log[1].number, 2u);
  // Numbers are kept per path, so the third request overall is the first to its own.
  EXPECT_EQ(log[2].number, 1u);
  EXPECT_EQ(server_->requests().CountTo(kAsset), 2u);
}

}  // namespace
}  // namespace emulator_test
