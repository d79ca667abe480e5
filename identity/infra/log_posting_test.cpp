/*
 * Exercises the log upload against a local HTTP server, with real files in a test home folder.
 * Most tests call PostLogFile directly on the test thread, so that a round has ended when its
 * results are checked. The timer and shutdown tests run the real thread, most of them with a
 * ManualClock, and wait for the loop to reach a known point before they move time on. The copies'
 * names have to match the application id and version that FakeContext gives.
 */
#include "identity/infra/log_posting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emulator/http_server.h"
#include "identity/infra/file_utils.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/kor_recording_log_target.h"
#include "tests/support/test_host.h"
#include "tests/support/wait_for.h"

namespace zelvo::kor::internal {
namespace {

using testing_support::WaitFor;

using emulator::Fault;
using std::chrono::milliseconds;
// Upper limit for Stop in the shutdown tests. It lies below both the 60 s upload timeout and the
// 300 s late session delay, so a Stop that merely sat out either of them would fail.
constexpr auto kGenerous = std::chrono::seconds(30);

// By default the cached token succeeds and the fresh exchange would fail, so a test that needs the
// second path has to change both answers.
class FakeContext : public LogUploadContext {
 public:
  explicit FakeContext(std::string url) : url_(std::move(url)) {}
  std::string GetAppId() override { return "Mirabo1"; }
  std::string GetAppVersion() override { return "2.1"; }
  std::string GetClientId() override { return "client-1"; }
  std::string GetLogUploadUrl() override { return url_; }
  AccessTokenAnswer TeskCachedAccessToken() override {
    ++tokenCalls;
    return cached;
  }
  AccessTokenAnswer TeskAccessToken() override { return fresh; }
  bool LoadProxyCredentials(std::string&, std::string&) override { return false; }

  AccessTokenAnswer cached{0, "cached-token"};
  AccessTokenAnswer fresh{7, ""};
  // Counts rounds that got as far as asking for a token. It is atomic because the upload thread
  // adds to it while the test reads it.
  std::atomic<int> tokenCalls{0};

 private:
  std::string url_;
};

// A steady clock that moves only when told; waits poll it briefly.
class ManualClock : public LogPostingClock {
 public:
  TimePoint Now() const override { return TimePoint(milliseconds(now_.load())); }
  void WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                 TimePoint deadline) const override {
    // Counted on entry, when the loop has already set both deadlines, so a first wait tells the
    // test that moving the clock now will be measured from the right start.
    ++waits_;
    // Waits at most 10 ms of real time, because Advance notifies nobody: the loop comes back and
    // looks at the new time by itself. Using the real condition lets the notification from Stop
    // end the wait too.
    if (Now() < deadline) condition.wait_for(lock, milliseconds(10));
  }
  void Advance(milliseconds by) { now_ += by.count(); }
  int Waits() const { return waits_.load(); }

 private:
  std::atomic<int64_t> now_{1000000};
  mutable std::atomic<int> waits_{0};
};

class LogPostingTest : public ::testing::Test {
 protected:
  // The Logs folder has to exist before a test writes copies or a control file into it.
  void SetUp() override {
    std::string error;
    server_ = emulator::HttpServer::Start({}, error);
    ASSERT_TRUE(server_) << error;
    file_test::MakeFolder(host_.home() + "/Library/Logs", 0700);
    context_ = std::make_shared<FakeContext>(server_->BaseUrl() + "/trask/v1");
  }

  std::string Logs() const { return host_.home() + "/Library/Logs"; }
  // A rotated copy whose time stamp sorts as `second`.
  std::string Copy(int second, size_t size, char fill = 'x') {
    // The stamp carries minutes and seconds, so second 65 gives "00-01-05" and still sorts after
    // 59.
    char name[96];
    snprintf(name, sizeof name, "KORClient_Mirabo12.1 2024-01-01 00-%02d-%02d-000.log",
             second / 60, second % 60);
    const std::string path = Logs() + "/" + name;
    file_test::WriteFile(path, std::string(size, fill));
    return path;
  }
  size_t Uploads() const { return server_->requests().CountTo("/trask/v1"); }

  file_test::ScopedTestHost host_;
  std::unique_ptr<emulator::HttpServer> server_;
  std::shared_ptr<FakeContext> context_;
};

TEST_F(LogPostingTest, ListsTheApplicationsCopiesOldestFirst) {
  // Written in reverse order, so that the expected result comes from sorting and not from the
  // order of creation.
  const std::string newer = Copy(30, 1);
  const std::string older = Copy(5, 1);
  file_test::WriteFile(Logs() + "/KORClient_Mirabo12.1.log", "live");
  file_test::WriteFile(Logs() + "/KORClient_Other1.0 2024-01-01 00-00-00-000.log", "other");
  EXPECT_EQ((std::vector<std::string>{older, newer}), ListLogFiles(Logs(), "Mirabo1", "2.1"));
  EXPECT_TRUE(ListLogFiles(Logs() + "/missing", "Mirabo1", "2.1").empty());
}

TEST_F(LogPostingTest, UploadSendsTheFileWithTheClientAndToken) {
  server_->faults().AddAlways("/trask/v1", Fault::Status(204));
  const std::string copy = Copy(1, 10, 'q');
  // Start is not called; the round runs on this thread and needs no waiting.
  LogPosting posting(context_);
  EXPECT_TRUE(posting.PostLogFile(0, 20000, 50));
  const auto requests = server_->requests().To("/trask/v1");
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("POST", requests[0].method);
  EXPECT_EQ(std::string(10, 'q'), requests[0].body);
  EXPECT_EQ("text/plain; charset=utf-8", requests[0].Header("Content-Type"));
  EXPECT_EQ("client-1", requests[0].Header("X-Api-Key"));
  EXPECT_EQ("Bearer cached-token", requests[0].Header("Authorization"));
  EXPECT_FALSE(FileExists(copy));
}

TEST_F(LogPostingTest, AnswerDecidesWhetherTheCopyGoes) {
  struct Case {
    int code;
    bool deleted;
  };
  const Case cases[] = {{200, true}, {201, true}, {204, true}, {413, true},
                        {202, false}, {500, false}};
  // Faults are numbered by request from 1, and copies go out oldest first, so copy i, stamped with
  // second i, meets the answer of cases[i]. The pairing depends on the sort order.
  for (size_t i = 0; i < std::size(cases); ++i) {
    server_->faults().Add("/trask/v1", i + 1, Fault::Status(cases[i].code));
  }
  std::vector<std::string> copies;
  for (size_t i = 0; i < std::size(cases); ++i) copies.push_back(Copy(static_cast<int>(i), 10));
  LogPosting posting(context_);
  posting.PostLogFile(0, 20000, 50);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(!cases[i].deleted, FileExists(copies[i])) << cases[i].code;
  }
}

TEST_F(LogPostingTest, TooLargeCopyIsDeletedUnsent) {
  const std::string huge = Logs() + "/KORClient_Mirabo12.1 2024-01-01 00-00-00-000.log";
  file_test::WriteFile(huge, "");
  // 25,000,000 bytes exceed the limit of 20000 KB, which is 20,480,000 bytes.
  ASSERT_EQ(0, truncate(huge.c_str(), 25000000));  // sparse: no real bytes needed
  const auto target = testing_support::KorRecordingLogTarget::Install();
  LogPosting posting(context_);
  posting.PostLogFile(0, 20000, 50);
  EXPECT_FALSE(FileExists(huge));
  EXPECT_EQ(0u, Uploads());
  EXPECT_TRUE(target->Contains("PostLogFile: Log file too large to attempt upload, discarding it"));
}

TEST_F(LogPostingTest, FailingCopiesBeyondTheCapLoseTheOldest) {
  server_->faults().AddAlways("/trask/v1", Fault::Status(500));
  std::vector<std::string> copies;
  for (int i = 0; i < 53; ++i) copies.push_back(Copy(i, 10));
  const auto target = testing_support::KorRecordingLogTarget::Install();
  LogPosting posting(context_);
  posting.PostLogFile(0, 20000, 50);
  // All 53 are tried before the cap applies: the surplus is judged by what is left after the
  // uploads, not by what was found at the start.
  EXPECT_EQ(53u, Uploads());
  for (int i = 0; i < 53; ++i) EXPECT_EQ(i >= 3, FileExists(copies[i])) << i;
  EXPECT_TRUE(target->Contains("PostLogFile: Too many log files for later retry, discarding 3 files"));
  EXPECT_TRUE(target->Contains("PostLogFile: Failed to post logs with status 500"));
}

TEST_F(LogPostingTest, UploadsOnlyOnceTheThresholdIsReached) {
  server_->faults().AddAlways("/trask/v1", Fault::Status(200));
  Copy(1, 400 * 1024);
  Copy(2, 400 * 1024);
  LogPosting posting(context_);
  // Two copies make 819,200 bytes, short of the 1,024,000 that 1000 KB stand for. The third brings
  // the total to 1,228,800, and then all three go in one round.
  posting.PostLogFile(1000, 20000, 50);
  EXPECT_EQ(0u, Uploads());
  Copy(3, 400 * 1024);
  posting.PostLogFile(1000, 20000, 50);
  EXPECT_EQ(3u, Uploads());
  EXPECT_TRUE(ListLogFiles(Logs(), "Mirabo1", "2.1").empty());
}

TEST_F(LogPostingTest, TokenFromAFreshExchangeOrNothingSent) {
  server_->faults().AddAlways("/trask/v1", Fault::Status(200));
  // Any status but 0 counts as no cached token, which sends the round on to the fresh exchange and
  // its JSON answer.
  context_->cached = {5, ""};
  context_->fresh = {0, R"({"access_token":"fresh-token","expires_in":3600})"};
  const std::string first = Copy(1, 10);
  LogPosting posting(context_);
  posting.PostLogFile(0, 20000, 50);
  ASSERT_EQ(1u, Uploads());
  EXPECT_EQ("Bearer fresh-token", server_->requests().To("/trask/v1")[0].Header("Authorization"));

  const auto target = testing_support::KorRecordingLogTarget::Install();
  // Now both sources fail. The count of uploads stays at one and the second copy remains for a
  // later round, since a missing token is no reason to delete.
  context_->fresh = {9, ""};
  const std::string second = Copy(2, 10);
  posting.PostLogFile(0, 20000, 50);
  EXPECT_EQ(1u, Uploads());
  EXPECT_TRUE(FileExists(second));
  EXPECT_TRUE(target->Contains("PostLogFile: No Cached Access Token found with Status 5"));
  EXPECT_TRUE(target->Contains("PostLogFile: No Access Token found with Status 9"));
}

TEST_F(LogPostingTest, FirstRoundComesAfterTheSessionDelay) {
  server_->faults().AddAlways("/trask/v1", Fault::Status(200));
  // 1,126,400 bytes, just over the session round's default threshold of 1,024,000; a smaller copy
  // would leave the round without an upload.
  Copy(1, 1100 * 1024);
  auto clock = std::make_shared<ManualClock>();
  LogPosting posting(context_, clock);
  ASSERT_TRUE(posting.Start());
  // The timers start when the thread first waits.
  ASSERT_TRUE(WaitFor([&] { return clock->Waits() >= 1; }));
  // The loop has looked at the time a few times without a round.
  clock->Advance(milliseconds(4900));
  // The next wait may belong to a pass that read the clock before it moved. The second one follows
  // a pass that began afterwards, so by then the loop has judged the new time.
  const int waits = clock->Waits();
  ASSERT_TRUE(WaitFor([&] { return clock->Waits() >= waits + 2; }));
  EXPECT_EQ(0, context_->tokenCalls.load());

  // Completes the 5000 ms of the session start delay.
  clock->Advance(milliseconds(100));
  ASSERT_TRUE(WaitFor([&] { return Uploads() == 1; }));
  // Stopping first makes the count below final, as the thread can no longer begin another round.
  posting.Stop();
  EXPECT_EQ(1, context_->tokenCalls.load());
}

// One bad value discards the whole file. The false in the same text would put the first round off
// to 300 s, so an upload after 5 s shows that it was not taken over.
TEST_F(LogPostingTest, NegativeIntervalIsInvalidJsonAndTheDefaultsApply) {
  file_test::WriteFile(Logs() + "/KORClient_Mirabo1.korlogcontrolconfig",
                       R"({"uploadInterval": -1, "uploadOnSessionStart": false})");
  // Installed before Start, because the message is written once, at the beginning of the thread.
  const auto target = testing_support::KorRecordingLogTarget::Install();
  server_->faults().AddAlways("/trask/v1", Fault::Status(200));
  Copy(1, 1100 * 1024);
  auto clock = std::make_shared<ManualClock>();
  LogPosting posting(context_, clock);
  ASSERT_TRUE(posting.Start());
  ASSERT_TRUE(WaitFor([&] { return target->Contains("RecurringLogPosting: Invalid Json"); }));
  ASSERT_TRUE(WaitFor([&] { return clock->Waits() >= 1; }));
  // The defaults: the first session round after 5 s, not 300 s.
  clock->Advance(std::chrono::seconds(5));
  ASSERT_TRUE(WaitFor([&] { return Uploads() == 1; }));
}

TEST_F(LogPostingTest, StopWakesTheThreadAtOnce) {
  // The first round would come after 300 s.
  file_test::WriteFile(Logs() + "/KORClient_Mirabo1.korlogcontrolconfig",
                       R"({"uploadOnSessionStart": false})");
  // Uses the real clock, so only the notification or the stop flag can end the thread in time.
  LogPosting posting(context_);
  ASSERT_TRUE(posting.Start());
  const auto start = std::chrono::steady_clock::now();
  posting.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kGenerous);
  EXPECT_EQ(0, context_->tokenCalls.load());
}

TEST_F(LogPostingTest, StopAbandonsTheUploadInFlight) {
  server_->faults().AddAlways("/trask/v1",
                              Fault::Interrupt(emulator::Interruption::kStall, std::nullopt));
  // The larger copy is the older one: it alone passes the threshold and is sent first, which
  // leaves the small copy as the one that must not follow.
  Copy(1, 1100 * 1024);
  Copy(2, 10);
  auto clock = std::make_shared<ManualClock>();
  LogPosting posting(context_, clock);
  ASSERT_TRUE(posting.Start());
  ASSERT_TRUE(WaitFor([&] { return clock->Waits() >= 1; }));
  clock->Advance(std::chrono::seconds(5));
  // The server records the request although its answer stalls, so a count of one means that the
  // upload thread is now inside the send.
  ASSERT_TRUE(WaitFor([&] { return Uploads() == 1; }));
  // The upload would wait 60 s and more for the stalled answer.
  const auto start = std::chrono::steady_clock::now();
  posting.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kGenerous);
  EXPECT_EQ(1u, Uploads());  // the second copy was not tried
}

}  // namespace
}  // namespace zelvo::kor::internal
