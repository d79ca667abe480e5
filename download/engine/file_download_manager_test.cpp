/*
 * Runs real downloads against an HTTP server on the loopback interface and judges them by what
 * they leave behind: the events the client saw, the files in a temporary folder, and the requests
 * the server recorded. The fixture supplies the server, the folder and shortened timings; a test
 * changes the session or the timings first, then builds a manager, which is initialised before it
 * is started. Faults are injected by a callback that sees each request with a running number and
 * either returns a scripted answer or lets the normal one through. Client callbacks and fault
 * callbacks run on other threads than the test body, so what they share with it is atomic or under
 * a mutex.
 */
#include "download/engine/file_download_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "download/engine/engine_test_server.h"
#include "download/engine/engine_test_sink.h"
#include "download/engine/engine_test_timings.h"
#include "download/engine/qrmd_file_manager.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/wait_for.h"

namespace dle {
namespace {

using dle_test::RangeFileServer;
using dle_test::RecordingSink;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;

constexpr uint64_t kSegment = 0x10000;

// Each test gets its own folder, server and timings. Managers are locals of the test body, so they
// are gone before the server and the folder are torn down.
class FileDownloadManagerTest : public ::testing::Test {
 protected:
  // The small segments let a file of a few hundred kilobytes span several of them: 3 * kSegment +
  // 5 bytes make four, the last of five bytes. The connection count is fixed at four, so tests
  // that count buffers or requests do not depend on the adaptive controller.
  DownloadSession Session(const std::string& name = "f.bin") {
    DownloadSession session;
    session.serverfullpath = server_.BaseUrl() + "/files/" + name;
    session.targetFolder = folder_.path() + "/out";
    session.preferences.segmentSize = kSegment;
    session.preferences.maxConnections = 4;
    session.dynamicConnectionCount = false;
    return session;
  }

  // Runs one download to its end; the manager stays for inspection.
  void Run(FileDownloadManager& manager, const DownloadSession& session, RecordingSink& sink) {
    // The intercepts go in before the start, because events are raised from the start on; a test
    // below expects the ETag event to be the very first one.
    for (uint32_t event = 1; event <= 12; ++event) manager.addIntercept(event, &sink);
    ASSERT_EQ(manager.init(&session), 0);
    // The error record is read before the result is asserted, so a failed start prints the
    // engine's own code and message and not just a non-zero number.
    const int32_t started = manager.runThisThread();
    DleErrorRecord record;
    manager.getError(record);
    ASSERT_EQ(started, 0) << record.code << " " << record.extendedCode << " " << record.message;
    // A fatal assertion in a helper leaves only the helper. After a failure here the calling test
    // still runs its remaining checks, so those must not rely on the download having ended.
    ASSERT_TRUE(sink.WaitForEnd());
  }

  // What a fresh download of the whole file at f.bin writes into its resume file.
  ResumeHeaders ResumeHeadersFor(uint64_t size) {
    // Tests that plant a resume file use these headers to make it look like this very download.
    // The values therefore have to follow Session(): the same path, the same segment size, and the
    // ETag with its quotes, which are part of the value. The path is that of f.bin, so the headers
    // do not fit a session with another name.
    return {{"ETAG", "\"v1\""},
            {"SERVER_PATH", Session().serverfullpath},
            {"FILE_SIZE", std::to_string(size)},
            {"SEGMENT_SIZE", std::to_string(kSegment)},
            {"DOWNLOAD_START_ADDRESS", "0"},
            {"NO_Of_BYTES_TO_DOWNLOAD", std::to_string(size)}};
  }

  std::string Output(const std::string& name = "f.bin") {
    return file_test::ReadFile(folder_.path() + "/out/" + name);
  }

  // The manager keeps its own constant copy of the timings, so a test has to change this member
  // before it constructs the manager; a later change has no effect on that manager.
  EngineTimings timings_ = dle_test::FastTimings();
  file_test::TempFolder folder_;
  LoopbackHttpServer server_;
};

TEST_F(FileDownloadManagerTest, FilesOfEverySizeArriveWhole) {
  // The sizes sit on the edges of the segment arithmetic: an empty file, a file smaller than a
  // segment, one byte short of a segment, exact multiples, and 3 * kSegment + 1, whose fourth
  // segment holds a single byte. The last one is 20 MiB, which the larger segment size below cuts
  // into ten segments, fewer than the twelve connections of the last round.
  const uint64_t sizes[] = {0, 1, kSegment - 1, kSegment, 3 * kSegment, 3 * kSegment + 1, 20u << 20};
  for (uint64_t connections : {1u, 4u, 12u}) {
    for (uint64_t size : sizes) {
      // Size and connection count are both in the name, so no round can find the output or the
      // resume file of another.
      const std::string name = "f" + std::to_string(size) + "-" + std::to_string(connections);
      RangeFileServer file(server_, "/files/" + name, dle_test::RandomContent(size, size));
      DownloadSession session = Session(name);
      session.preferences.maxConnections = connections;
      // The large file goes in the default segments.
      if (size > 4 * kSegment) session.preferences.segmentSize = 0x200000;
      // The sink outlives the manager, whose threads call it.
      RecordingSink sink;
      FileDownloadManager manager(timings_);
      Run(manager, session, sink);
      EXPECT_TRUE(sink.completed()) << name;
      EXPECT_TRUE(Output(name) == file.content()) << name;
      EXPECT_EQ(manager.state(), DLE_COMPLETE) << name;
      // A zero mode is how these tests read that a path does not exist: the resume file has to be
      // gone once the download is complete.
      EXPECT_FALSE(file_test::LinkStatus(folder_.path() + "/out/" + name + ".qrmdownload.qrmd").st_mode);
    }
  }
}

TEST_F(FileDownloadManagerTest, CompletionRaisesProgressStatisticsCompleteAndFinalProgress) {
  RangeFileServer file(server_, "/files/f.bin", dle_test::RandomContent(2 * kSegment));
  RecordingSink sink;
  FileDownloadManager manager(timings_);
  Run(manager, Session(), sink);
  const std::vector<uint32_t> events = sink.events();
  // The tail: progress, queue statistics, thread statistics, complete, progress with state 5.
  auto complete = std::find(events.begin(), events.end(), DLE_EVENT_COMPLETE);
  // Both steps are fatal checks, because the lines after them read the event behind the complete
  // event and would otherwise read past the end of the list.
  ASSERT_NE(complete, events.end());
  ASSERT_NE(complete + 1, events.end());
  EXPECT_EQ(*(complete + 1), DLE_EVENT_PROGRESS);
  EXPECT_EQ(*(complete - 1), DLE_EVENT_THREAD);
  auto statistics = std::find(events.begin(), events.end(), DLE_EVENT_QUEUES);
  ASSERT_NE(statistics, events.end());
  const std::vector<DleProgress> progress = sink.progress();
  // The last progress report must already carry the final state and the full count, here 131072
  // bytes, so a client that looks at nothing but progress still learns that the file is done.
  EXPECT_EQ(progress.back().state, DLE_COMPLETE);
  EXPECT_EQ(progress.back().bytesWritten, 2 * kSegment);
  EXPECT_EQ(events.front(), DLE_EVENT_ETAG);
}

// Starts the manager again from another thread while the completion is being reported, the
// moment a client that restarts on completion reaches it. The report waits for the start's
// answer; the bound only keeps a start that blocks from hanging the test.
class StartOnComplete : public IDleIntercept {
 public:
  explicit StartOnComplete(FileDownloadManager& manager) : manager_(manager) {}
  // Destroying a thread that is still joinable ends the process, and the thread uses the promise
  // and the manager, so it has to be finished before the members go.
  ~StartOnComplete() override { Join(); }

  // The second start runs on a thread of its own while this callback holds up the completion
  // report, so the start falls in the window between the last byte and the final state. The answer
  // travels back through the promise.
  int32_t onEvent(uint32_t eventId, const void*, uint64_t) override {
    if (eventId != DLE_EVENT_COMPLETE) return 0;
    // A promise hands out its future only once, so one object of this class serves a single
    // completion event.
    std::future<int32_t> answer = result_.get_future();
    starter_ = std::thread([this] { result_.set_value(manager_.runThisThread()); });
    // When the time runs out, startResult stays empty. The comparison in the test then fails,
    // instead of mistaking a blocked start for a refused one.
    if (answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
      startResult = answer.get();
    }
    return 0;
  }
  // Can be called repeatedly: after the first join the thread is no longer joinable, so the test's
  // own call and the one in the destructor do not clash.
  void Join() {
    if (starter_.joinable()) starter_.join();
  }

  std::optional<int32_t> startResult;

 private:
  FileDownloadManager& manager_;
  std::promise<int32_t> result_;
  std::thread starter_;
};

TEST_F(FileDownloadManagerTest, AStartWhileTheFileIsPutInPlaceIsRefused) {
  RangeFileServer file(server_, "/files/f.bin", dle_test::RandomContent(2 * kSegment));
  RecordingSink sink;
  FileDownloadManager manager(timings_);
  StartOnComplete start(manager);
  // Run registers the sink for the same event afterwards. The test can only see a result if this
  // earlier intercept is still called as well.
  manager.addIntercept(DLE_EVENT_COMPLETE, &start);
  Run(manager, Session(), sink);
  start.Join();
  // 30 is also what a second start returns while a download is running, as the test of a resume
  // after a change shows. To the caller, putting the file in place still counts as running.
  EXPECT_EQ(start.startResult, std::optional<int32_t>(30));
  EXPECT_EQ(manager.state(), DLE_COMPLETE);
  EXPECT_TRUE(Output() == file.content());
}

TEST_F(FileDownloadManagerTest, FaultsOnTheWireAreRetriedAndTheFileStaysRight) {
  // Four full segments and one of 100 bytes, so a fault can strike one segment while others go
  // through untouched.
  const std::string content = dle_test::RandomContent(4 * kSegment + 100);
  const struct {
    const char* name;
    std::function<std::optional<ScriptedResponse>(const RecordedRequest&, int)> fault;
  } cases[] = {
      {"200 to a segment range",
       [&](const RecordedRequest& r, int n) -> std::optional<ScriptedResponse> {
         // The body is the whole file from byte 0. Writing it at the segment's offset would put
         // the start of the file in the wrong place, which the comparison of the output would
         // reveal.
         if (r.method == "GET" && n == 2) return ScriptedResponse{200, {}, content};
         return std::nullopt;
       }},
      {"short body",
       [&](const RecordedRequest& r, int n) -> std::optional<ScriptedResponse> {
         // Request 0 is the size probe, so number 1 is the first request for a segment. The answer
         // promises the full length, sends half of it and closes, so the shortfall only shows at
         // the end of the connection.
         if (r.method != "GET" || n != 1) return std::nullopt;
         uint64_t first = 0, last = 0;
         dle_test::ParseRange(r.Header("Range"), first, last);
         return ScriptedResponse{206,
                                 {{"Content-Range", "bytes " + std::to_string(first) + "-" +
                                                        std::to_string(last) + "/" +
                                                        std::to_string(content.size())},
                                  {"Content-Length", std::to_string(last - first + 1)},
                                  {"Connection", "close"}},
                                 content.substr(first, (last - first + 1) / 2)};
       }},
      {"reset mid-segment",
       [&](const RecordedRequest& r, int n) -> std::optional<ScriptedResponse> {
         if (r.method != "GET" || n != 1) return std::nullopt;
         uint64_t first = 0, last = 0;
         dle_test::ParseRange(r.Header("Range"), first, last);
         ScriptedResponse answer{206,
                                 {{"Content-Range", "bytes " + std::to_string(first) + "-" +
                                                        std::to_string(last) + "/" +
                                                        std::to_string(content.size())}},
                                 content.substr(first, last - first + 1)};
         // The headers and the first 1000 bytes are correct and then the connection is reset, so
         // the failure comes after data has already been accepted.
         answer.resetAfterBodyBytes = 1000;
         return answer;
       }},
      {"503 twice",
       [&](const RecordedRequest& r, int n) -> std::optional<ScriptedResponse> {
         // The number counts requests for the file, not tries of one segment. With four
         // connections the two refusals may therefore hit two different segments or the same one
         // twice.
         if (r.method == "GET" && (n == 2 || n == 3)) return ScriptedResponse{503};
         return std::nullopt;
       }},
  };
  for (const auto& c : cases) {
    // The pointer difference gives the index of the case, which works only because c is a
    // reference into the array; a copy would have an unrelated address.
    const std::string name = std::string("fault-") + std::to_string(&c - cases);
    RangeFileServer file(server_, "/files/" + name, content);
    file.SetFault(c.fault);
    RecordingSink sink;
    FileDownloadManager manager(timings_);
    Run(manager, Session(name), sink);
    EXPECT_TRUE(sink.completed()) << c.name << " error " << sink.error().code;
    EXPECT_TRUE(Output(name) == content) << c.name;
  }
}

// An answer to a segment request that is not exactly that range is never written: the attempt
// fails and the segment is fetched again.
TEST_F(FileDownloadManagerTest, AnAnswerThatIsNotTheRangeAskedForIsNeverWritten) {
  const std::string content = dle_test::RandomContent(4 * kSegment + 100);
  // The first segment request gets `make` (first byte, last byte) as its answer.
  using Maker = std::function<ScriptedResponse(uint64_t first, uint64_t last)>;
  const auto range = [&](uint64_t first, uint64_t last) {
    return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
           std::to_string(content.size());
  };
  const struct {
    const char* name;
    Maker make;
  } cases[] = {
      {"a longer body, its first bytes filling the segment exactly",
       [&](uint64_t first, uint64_t last) {
         // The header names the right range but the body has 1000 bytes too many and comes from
         // another seed. The pacing sends exactly one segment's length, 65536 bytes for a full
         // segment, then pauses for 300 ms. A reader that stopped as soon as the segment was full
         // would not notice the surplus and would keep wrong bytes.
         ScriptedResponse answer{206, {{"Content-Range", range(first, last)}},
                                 dle_test::RandomContent(last - first + 1 + 1000, 99)};
         answer.paceBytes = last - first + 1;
         answer.paceMs = 300;
         return answer;
       }},
      {"gzip on a range, as long as the range",
       [&](uint64_t first, uint64_t last) {
         // Random bytes hardly compress, so the packed form is cut to the length of the range. The
         // length then agrees with the header, and only the Content-Encoding tells that these are
         // not the bytes asked for.
         const std::string packed =
             testing_support::GzipForTest(content.substr(first, last - first + 1));
         return ScriptedResponse{206,
                                 {{"Content-Range", range(first, last)},
                                  {"Content-Encoding", "gzip"}},
                                 packed.substr(0, last - first + 1)};
       }},
      {"a shorter length and body",
       [&](uint64_t first, uint64_t last) {
         // Unlike the short body in the test above, the Content-Length here matches what is sent,
         // so the transfer itself ends without an error. The mismatch lies only between the length
         // and the range that was asked for.
         const uint64_t half = (last - first + 1) / 2;
         return ScriptedResponse{206,
                                 {{"Content-Range", range(first, last)},
                                  {"Content-Length", std::to_string(half)}},
                                 content.substr(first, half)};
       }},
  };
  // A connection that hangs is cut soon, so a download that waits on one ends in time.
  timings_.deadConnectionLimit = std::chrono::seconds(2);
  for (const auto& c : cases) {
    const std::string name = std::string("mismatch-") + std::to_string(&c - cases);
    RangeFileServer file(server_, "/files/" + name, content);
    file.SetFault([&](const RecordedRequest& r, int n) -> std::optional<ScriptedResponse> {
      uint64_t first = 0, last = 0;
      // Only the first segment request is spoiled, and a request without a readable range gets the
      // normal answer. The second try therefore succeeds, and the download can complete with the
      // right content.
      if (r.method != "GET" || n != 1 || !dle_test::ParseRange(r.Header("Range"), first, last)) {
        return std::nullopt;
      }
      return c.make(first, last);
    });
    RecordingSink sink;
    FileDownloadManager manager(timings_);
    Run(manager, Session(name), sink);
    EXPECT_TRUE(sink.completed()) << c.name << " error " << sink.error().code;
    EXPECT_TRUE(Output(name) == content) << c.name;
  }
}

// The session does not ask for a single stream. The engine has to find out from the probe that
// ranges are not served and switch by itself, which the flag in the working preferences confirms.
TEST_F(FileDownloadManagerTest, AServerWithoutRangesGivesASingleStream) {
  RangeFileServer file(server_, "/files/f.bin", dle_test::RandomContent(3 * kSegment + 5));
  file.SetRangesServed(false);
  RecordingSink sink;
  FileDownloadManager manager(timings_);
  Run(manager, Session(), sink);
  EXPECT_TRUE(sink.completed());
  EXPECT_TRUE(Output() == file.content());
  EXPECT_TRUE(manager.globalData().workingPreferences.singleStreamActive);
  // Counts the GETs that carry a Range header. More than one would mean that the engine went on
  // asking for segments after the server had ignored the first range.
  size_t ranged = 0;
  for (const RecordedRequest& request : server_.Requests()) {
    if (request.method == "GET" && !request.Header("Range").empty()) ++ranged;
  }
  EXPECT_EQ(ranged, 1u);  // the probe only
}

TEST_F(FileDownloadManagerTest, ASingleStreamThatTheClientAsksForIsGunzipped) {
  // The long run of one letter shrinks to very little, so the 201000 bytes of output are far more
  // than the server sends. A length taken from the transfer would cut the file short.
  const std::string plain = dle_test::RandomContent(1000) + std::string(200000, 'a');
  ScriptedResponse answer{200, {{"Content-Encoding", "gzip"}, {"ETag", "\"z\""}},
                          testing_support::GzipForTest(plain)};
  server_.Script("GET", "/files/f.bin", answer);
  DownloadSession session = Session();
  session.preferences.isSingleStreamFileDownload = true;
  session.preferences.customHeaders = {{"X-Test", "1"}};
  RecordingSink sink;
  FileDownloadManager manager(timings_);
  Run(manager, session, sink);
  EXPECT_TRUE(sink.completed());
  EXPECT_TRUE(Output() == plain) << Output().size();
  // The last request recorded is the download itself. It has to offer gzip, since the body is
  // inflated on arrival, and carry the client's own header too.
  EXPECT_EQ(server_.Requests().back().Header("Accept-Encoding"), "gzip");
  EXPECT_EQ(server_.Requests().back().Header("X-Test"), "1");
}

// A single stream that breaks after one and a half pieces starts again from byte 0, numbering
// its pieces from 0 again, while the writer still holds the first attempt's piece 0.
TEST_F(FileDownloadManagerTest, ASingleStreamRetryNeverTakesThePiecesTheWriterHolds) {
  const std::string content = dle_test::RandomContent(3 * kSegment + 5);
  RangeFileServer file(server_, "/files/f.bin", content);
  std::atomic<int> gets{0};
  // The counter goes up before the fault is chosen, so it includes the GET that is about to break.
  // A value of 2 therefore means that the retry has reached the server.
  file.SetFault([&](const RecordedRequest& r, int n) -> std::optional<ScriptedResponse> {
    if (r.method == "GET") ++gets;
    if (r.method != "GET" || n != 0) return std::nullopt;
    ScriptedResponse answer{200, {}, content};
    // 98304 bytes: piece 0 is complete and on its way to the writer, while piece 1 has only half
    // of its bytes.
    answer.resetAfterBodyBytes = static_cast<int>(kSegment * 3 / 2);
    return answer;
  });
  DownloadSession session = Session();
  session.preferences.isSingleStreamFileDownload = true;
  RecordingSink sink;
  std::atomic<bool> held{false};
  sink.segmentAnswer = [&](uint32_t event, const DleSegmentBlock& block) {
    // The writer keeps the first piece 0 until the retry has begun.
    if (event == DLE_EVENT_SEGMENT_WRITTEN && block.index == 0 && !held.exchange(true)) {
      EXPECT_TRUE(testing_support::WaitFor([&] { return gets >= 2; }));
    }
    return 0;
  };
  FileDownloadManager manager(timings_);
  Run(manager, session, sink);
  EXPECT_TRUE(sink.completed());
  EXPECT_TRUE(Output() == content);
}

// Every single-stream piece gives back its count, whether the client takes it or not: a last
// piece rejected once is fetched again and the download ends; one always rejected ends the
// download with its error.
TEST_F(FileDownloadManagerTest, ASingleStreamWhoseLastPieceIsRejectedEnds) {
  // The pieces are numbered from 0 to 3, and the last one has five bytes, so index 3 below is the
  // final piece.
  const std::string content = dle_test::RandomContent(3 * kSegment + 5);
  for (const bool always : {false, true}) {
    const std::string name = always ? "always.bin" : "once.bin";
    RangeFileServer file(server_, "/files/" + name, content);
    DownloadSession session = Session(name);
    session.preferences.isSingleStreamFileDownload = true;
    RecordingSink sink;
    std::atomic<int> rejected{0};
    // A non-zero answer rejects the piece. In the first round only the first delivery of piece 3
    // is turned down, because the counter is no longer 0 afterwards; in the second round each
    // delivery is, and the download must give up with an error instead of fetching forever.
    sink.segmentAnswer = [&](uint32_t event, const DleSegmentBlock& block) {
      if (event != DLE_EVENT_VALIDATE_SEGMENT || block.index != 3) return 0;
      return always || rejected++ == 0 ? 1 : 0;
    };
    FileDownloadManager manager(timings_);
    Run(manager, session, sink);
    EXPECT_EQ(sink.completed(), !always) << name;
    if (always) {
      EXPECT_EQ(sink.error().code, ERROR_DOWNLOAD_FILE_INVALID) << name;
    } else {
      EXPECT_TRUE(Output(name) == content) << name;
    }
  }
}

TEST_F(FileDownloadManagerTest, AGzipBodyThatInflatesPastTheCapFails) {
  const std::string plain(200000, 'a');
  server_.Script("GET", "/files/f.bin",
                 ScriptedResponse{200, {{"Content-Encoding", "gzip"}, {"ETag", "\"z\""}},
                                  testing_support::GzipForTest(plain)});
  DownloadSession session = Session();
  session.preferences.isSingleStreamFileDownload = true;
  // The cap is 199999, one byte less than the body inflates to. The compressed body is far smaller
  // than that, so only a count of the inflated bytes can trip the limit.
  session.preferences.maxInflatedSize = plain.size() - 1;
  RecordingSink sink;
  FileDownloadManager manager(timings_);
  Run(manager, session, sink);
  EXPECT_FALSE(sink.completed());
}

// Plants the state of an interrupted download and checks from the recorded requests that the
// engine asks for exactly the missing bytes.
TEST_F(FileDownloadManagerTest, AHalfWrittenSegmentContinuesAtTheRightByte) {
  const std::string content = dle_test::RandomContent(3 * kSegment + 10);
  RangeFileServer file(server_, "/files/f.bin", content);
  file_test::MakeFolder(folder_.path() + "/out");
  const std::string temporary = folder_.path() + "/out/f.bin.qrmdownload";
  // Segment 0 complete, segment 1 has 1000 bytes, the rest nothing.
  std::string partial(content.size(), '\0');
  // The temporary file has its full length, with zeros beyond the first 66536 bytes. A stretch
  // that the engine wrongly took for finished would keep its zeros and fail the comparison with
  // the content.
  partial.replace(0, kSegment + 1000, content.substr(0, kSegment + 1000));
  file_test::WriteFile(temporary, partial);
  QRMDFileManager resume(timings_);
  ASSERT_TRUE(resume.create(temporary + ".qrmd",
                            ResumeHeadersFor(content.size()),
                            3));
  ASSERT_TRUE(resume.setSegmentProgress(0, kSegment));
  ASSERT_TRUE(resume.setSegmentProgress(1, 1000));
  RecordingSink sink;
  FileDownloadManager manager(timings_);
  Run(manager, Session(), sink);
  EXPECT_TRUE(sink.completed());
  EXPECT_TRUE(Output() == content);
  // Only the complete segment is announced as already on disk.
  const std::vector<uint32_t> events = sink.events();
  EXPECT_EQ(std::count(events.begin(), events.end(), DLE_EVENT_SEGMENT_RESUMED), 1);
  // A set, because four connections send their requests in no fixed order. A request for segment
  // 0, or a GET without a range, would add an entry and break the equality.
  std::set<std::string> ranges;
  for (const RecordedRequest& request : server_.Requests()) {
    if (request.method == "GET") ranges.insert(request.Header("Range"));
  }
  const std::string end = std::to_string(content.size() - 1);
  // With 196618 bytes in the file these are the probe for the last two bytes, 66536-131071 for the
  // rest of segment 1, 131072-196607 for segment 2 and 196608-196617 for the ten bytes at the end.
  EXPECT_EQ(ranges, (std::set<std::string>{
                        "bytes=" + std::to_string(content.size() - 2) + "-" + end,
                        "bytes=" + std::to_string(kSegment + 1000) + "-" + std::to_string(2 * kSegment - 1),
                        "bytes=" + std::to_string(2 * kSegment) + "-" + std::to_string(3 * kSegment - 1),
                        "bytes=" + std::to_string(3 * kSegment) + "-" + end}));
}

// A partly written segment is recorded in the resume file only once a flush has put its bytes
// on the disk: a power loss must not leave a slot that claims more than the disk holds.
TEST_F(FileDownloadManagerTest, APartlyWrittenSegmentIsRecordedOnlyAfterAFlush) {
  constexpr uint64_t kBigSegment = 0x100000;
  constexpr uint64_t kArrived = 300000;  // past the first hand-over to the writer
  const std::string content = dle_test::RandomContent(2 * kBigSegment);
  RangeFileServer file(server_, "/files/f.bin", content);
  file.SetFault([&](const RecordedRequest& r, int n) -> std::optional<ScriptedResponse> {
    // The probe is let through, as the download could not start without the size.
    if (r.method != "GET" || n == 0) return std::nullopt;
    uint64_t first = 0, last = 0;
    dle_test::ParseRange(r.Header("Range"), first, last);
    // The first bytes of each segment, then nothing for as long as the test runs.
    ScriptedResponse answer{206,
                            {{"Content-Range", "bytes " + std::to_string(first) + "-" +
                                                   std::to_string(last) + "/" +
                                                   std::to_string(content.size())}},
                            content.substr(first, last - first + 1)};
    answer.paceBytes = kArrived;
    answer.paceMs = 600000;
    return answer;
  });
  // No periodic flush can fall within the test, so progress seen in the slots before the stop
  // would have been recorded without one.
  timings_.resumeFlushInterval = std::chrono::hours(1);
  DownloadSession session = Session();
  session.preferences.segmentSize = kBigSegment;
  // One connection for each of the two segments, so both are partly written at the same time.
  session.preferences.maxConnections = 2;
  // With a minimum rate of 0 the stalled connections do not count as too slow; otherwise they
  // could be closed and their ranges requested again.
  session.preferences.slowConnectionRate = 0;
  FileDownloadManager manager(timings_);
  // The download is started by hand because Run waits for its end, and this one never ends by
  // itself.
  ASSERT_EQ(manager.init(&session), 0);
  ASSERT_EQ(manager.runThisThread(), 0);
  // Waits until the writer has put the first hand-over of both segments into the file.
  const std::string temporary = folder_.path() + "/out/f.bin.qrmdownload";
  ASSERT_TRUE(testing_support::WaitFor([&] {
    const std::string data = file_test::ReadFile(temporary);
    // The length is tested first because comparing from an offset beyond the end of a string
    // throws. The length alone proves little, so the first 262144 bytes of each segment are
    // compared as well.
    return data.size() == content.size() &&
           data.compare(0, 0x40000, content, 0, 0x40000) == 0 &&
           data.compare(kBigSegment, 0x40000, content, kBigSegment, 0x40000) == 0;
  }));
  QRMDFileManager resume(timings_);
  ASSERT_TRUE(resume.open(temporary + ".qrmd"));
  for (uint64_t segment : {0u, 1u}) {
    // The odd starting value makes sure that the 0 was read from the slot and is not just what the
    // variable held before the call.
    uint64_t bytes = 7;
    ASSERT_TRUE(resume.getSegmentProgress(segment, bytes));
    EXPECT_EQ(bytes, 0u) << segment;
  }
  // A stop flushes the file, and then the slots say what it holds.
  EXPECT_EQ(manager.stop(), 0);
  for (uint64_t segment : {0u, 1u}) {
    uint64_t bytes = 0;
    ASSERT_TRUE(resume.getSegmentProgress(segment, bytes));
    // The slot must cover at least the 262144 bytes seen in the file and at most the 300000 the
    // server sent. Where it falls between the two is left open, since the bytes after the first
    // hand-over may or may not have been written when the stop came.
    EXPECT_GE(bytes, 0x40000u) << segment;
    EXPECT_LE(bytes, kArrived) << segment;
  }
}

TEST_F(FileDownloadManagerTest, ADamagedResumeFileStartsAfresh) {
  const std::string content = dle_test::RandomContent(2 * kSegment);
  RangeFileServer file(server_, "/files/f.bin", content);
  file_test::MakeFolder(folder_.path() + "/out");
  const std::string temporary = folder_.path() + "/out/f.bin.qrmdownload";
  // The planted file is filled with a letter and has the right length. If any of it were taken
  // over, the output would differ from the random content.
  file_test::WriteFile(temporary, std::string(content.size(), 'x'));
  QRMDFileManager resume(timings_);
  ASSERT_TRUE(resume.create(temporary + ".qrmd",
                            ResumeHeadersFor(content.size()),
                            2));
  // A slot claiming more than its segment holds.
  ASSERT_TRUE(resume.setSegmentProgress(0, 99 * kSegment));
  RecordingSink sink;
  FileDownloadManager manager(timings_);
  Run(manager, Session(), sink);
  EXPECT_TRUE(sink.completed());
  EXPECT_TRUE(Output() == content);
}

TEST_F(FileDownloadManagerTest, ResumeAfterTheFileChangedIsRefused) {
  const std::string content = dle_test::RandomContent(4 * kSegment);
  RangeFileServer file(server_, "/files/f.bin", content);
  // Every GET waits, so the download is still running when it is paused.
  file.SetFault([&](const RecordedRequest& r, int) -> std::optional<ScriptedResponse> {
    // The exempt range is the probe for the last two bytes of a 262144-byte file. Its text is tied
    // to the size of the content and has to change with it.
    if (r.method != "GET" || r.Header("Range") == "bytes=262142-262143") return std::nullopt;
    ScriptedResponse answer{503};
    answer.delayMs = 200;
    return answer;
  });
  RecordingSink sink;
  FileDownloadManager manager(timings_);
  for (uint32_t event = 1; event <= 12; ++event) manager.addIntercept(event, &sink);
  DownloadSession session = Session();
  ASSERT_EQ(manager.init(&session), 0);
  ASSERT_EQ(manager.runThisThread(), 0);
  // The second start and, after it, the second pause check that a call which does not fit the
  // present state gets a code of its own and leaves the download as it was.
  EXPECT_EQ(manager.runThisThread(), 30);
  ASSERT_EQ(manager.pause(), 0);
  EXPECT_EQ(manager.pause(), 10);
  // The version changes while nothing is being transferred, so it is the resume itself that has to
  // compare the server's answer with what the download began with.
  file.SetEtag("\"v2\"");
  EXPECT_EQ(manager.resume(), -999);
  DleErrorRecord record;
  manager.getError(record);
  EXPECT_EQ(record.code, -55);
  EXPECT_EQ(record.message, "The file has changed on the server. Please close this workflow and try again.");
  // The refused resume leaves the state at paused rather than at some half-started one, so the
  // stop that follows still works.
  EXPECT_EQ(manager.state(), DLE_PAUSED);
  EXPECT_EQ(manager.stop(), 0);
  EXPECT_EQ(manager.state(), DLE_STOPPED);
}

TEST_F(FileDownloadManagerTest, AFatalErrorWithAChangedFileRemovesTheFiles) {
  const std::string content = dle_test::RandomContent(4 * kSegment);
  RangeFileServer file(server_, "/files/f.bin", content);
  file.SetFault([&](const RecordedRequest& r, int n) -> std::optional<ScriptedResponse> {
    if (r.method == "GET" && n >= 1) {
      // The version changes before the 404 is returned. When the engine looks into the fatal
      // error, the server already names the new version, so the client is told that the file
      // changed and not that it is missing.
      file.SetEtag("\"v2\"");
      return ScriptedResponse{404};
    }
    return std::nullopt;
  });
  RecordingSink sink;
  FileDownloadManager manager(timings_);
  Run(manager, Session(), sink);
  EXPECT_FALSE(sink.completed());
  const DleErrorRecord record = sink.error();
  EXPECT_EQ(record.code, -55);
  EXPECT_FALSE(record.userRetryable);
  EXPECT_EQ(record.message, "Bits have changed on the server. All files should be downloaded again now");
  // The folder did not exist before this download, so it has to disappear along with the files in
  // it.
  EXPECT_FALSE(file_test::LinkStatus(folder_.path() + "/out").st_mode);
}

// A connection that drips a few bytes a second is closed once it stays below the minimum rate
// over the window; its range goes back to the queue and is fetched on, from where it stopped.
TEST_F(FileDownloadManagerTest, ADrippingConnectionGivesItsRangeBack) {
  const std::string content = dle_test::RandomContent(6 * kSegment);
  RangeFileServer file(server_, "/files/f.bin", content);
  // The range is written on a thread of the server and read by the test body, so both sides take
  // this mutex.
  std::mutex slowMutex;
  std::string slowRange;
  file.SetFault([&](const RecordedRequest& r, int n) -> std::optional<ScriptedResponse> {
    uint64_t first = 0, last = 0;
    // Number 2 is the second request for a segment. Only this one drips, so the retry gets the
    // normal answer.
    if (r.method != "GET" || n != 2 || !dle_test::ParseRange(r.Header("Range"), first, last)) {
      return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(slowMutex);
    slowRange = r.Header("Range");
    ScriptedResponse drip{206,
                          {{"Content-Range", "bytes " + std::to_string(first) + "-" +
                                                 std::to_string(last) + "/" +
                                                 std::to_string(content.size())}},
                          content.substr(first, last - first + 1)};
    // 16 bytes a second would need more than an hour for a segment of 65536 bytes, so the download
    // can only finish in reasonable time if this connection is given up.
    drip.paceBytes = 16;
    drip.paceMs = 1000;
    return drip;
  });
  DownloadSession session = Session();
  session.preferences.slowConnectionWindowMs = 500;
  RecordingSink sink;
  FileDownloadManager manager(timings_);
  Run(manager, session, sink);
  EXPECT_TRUE(sink.completed());
  EXPECT_TRUE(Output() == content);
  std::lock_guard<std::mutex> lock(slowMutex);
  ASSERT_FALSE(slowRange.empty());
  // The continuation starts at a later byte but ends at the same one, so the requests are matched
  // by their tail, for instance "-131071". The dash is kept so that the whole number is compared
  // and not just its last digits.
  const std::string end = slowRange.substr(slowRange.find('-'));
  size_t asked = 0;
  for (const RecordedRequest& request : server_.Requests()) {
    const std::string range = request.Header("Range");
    // The length is checked first because the subtraction is unsigned and would wrap round for a
    // shorter or missing Range header.
    if (request.method == "GET" && range.size() >= end.size() &&
        range.compare(range.size() - end.size(), end.size(), end) == 0) {
      ++asked;
    }
  }
  EXPECT_EQ(asked, 2u);
}

// A file replaced on the server between two segment requests is never stitched from both
// versions: the download fails with its own error and leaves nothing of the old version, also
// where an earlier run made the folder.
TEST_F(FileDownloadManagerTest, AFileReplacedDuringTheDownloadIsNeverStitched) {
  // Both versions have the same length but different bytes, so neither the size nor the ranges can
  // give the exchange away; only the ETag or the date can.
  const std::string before = dle_test::RandomContent(6 * kSegment, 1);
  const std::string after = dle_test::RandomContent(6 * kSegment, 2);
  const char* kMonday = "Mon, 07 Nov 2022 08:00:00 GMT";
  const char* kTuesday = "Tue, 08 Nov 2022 08:00:00 GMT";
  const struct {
    uint64_t connections;
    bool etag;               // else the version is known by its date alone
    // A server that honours If-Range answers a stale version with 200 and the whole new file. One
    // that ignores it sends a 206 with bytes of the new version, and the engine has to notice from
    // the version named in that answer.
    bool ifRangeHonoured;    // else the server sends ranges of whatever it has
  } cases[] = {{1, true, true},  {8, true, true},  {1, true, false}, {8, true, false},
               {8, false, true}, {8, false, false}};
  // The folder is there before the download starts, so it is not the engine's to remove. The
  // checks below therefore look at the three paths one by one and not at the folder.
  file_test::MakeFolder(folder_.path() + "/out");
  for (const auto& c : cases) {
    const std::string name = "replaced-" + std::to_string(&c - cases);
    SCOPED_TRACE(name);
    RangeFileServer file(server_, "/files/" + name, before);
    file.SetEtag(c.etag ? "\"v1\"" : "");
    file.SetLastModified(kMonday);
    file.SetIfRangeHonoured(c.ifRangeHonoured);
    file.SetFault([&](const RecordedRequest& r, int n) -> std::optional<ScriptedResponse> {
      // After the probe and the first segment.
      if (r.method == "GET" && n == 2) file.Replace(after, c.etag ? "\"v2\"" : "", kTuesday);
      return std::nullopt;
    });
    DownloadSession session = Session(name);
    session.preferences.maxConnections = c.connections;
    RecordingSink sink;
    FileDownloadManager manager(timings_);
    Run(manager, session, sink);
    EXPECT_FALSE(sink.completed());
    const DleErrorRecord record = sink.error();
    EXPECT_EQ(record.code, ERROR_BITS_SWAPPED_ON_SERVER);
    EXPECT_FALSE(record.userRetryable);
    EXPECT_EQ(record.message,
              "Bits have changed on the server. All files should be downloaded again now");
    const std::string temporary = folder_.path() + "/out/" + name + ".qrmdownload";
    EXPECT_FALSE(file_test::LinkStatus(temporary).st_mode);
    EXPECT_FALSE(file_test::LinkStatus(temporary + ".qrmd").st_mode);
    EXPECT_FALSE(file_test::LinkStatus(folder_.path() + "/out/" + name).st_mode);
    for (const RecordedRequest& request : server_.Requests()) {
      // The server is shared by all rounds and keeps the requests of the earlier ones, so the path
      // picks out those of the present case.
      if (request.path != "/files/" + name || request.method != "GET") continue;
      // Every segment request names the version; the size probe does not need to.
      if (request.Header("Range") == "bytes=" + std::to_string(before.size() - 2) + "-" +
                                         std::to_string(before.size() - 1)) {
        continue;
      }
      // The expected value is the old version even for requests sent after the exchange: the
      // download must stay bound to the version it began with.
      EXPECT_EQ(request.Header("If-Range"), c.etag ? "\"v1\"" : kMonday);
    }
  }
}

// Bytes on disk are only resumed when the server names the file's version: without an ETag or
// a date, what an earlier run wrote may belong to another version.
TEST_F(FileDownloadManagerTest, AResumeWithoutAnyVersionStartsFromTheFirstByte) {
  const std::string content = dle_test::RandomContent(3 * kSegment);
  RangeFileServer file(server_, "/files/f.bin", content);
  file.SetEtag("");
  file_test::MakeFolder(folder_.path() + "/out");
  const std::string temporary = folder_.path() + "/out/f.bin.qrmdownload";
  // The planted bytes come from another seed than the served file, while the slot claims that
  // segment 0 is complete. Taking that claim at its word would leave foreign bytes in the output.
  file_test::WriteFile(temporary, dle_test::RandomContent(content.size(), 5));
  QRMDFileManager resume(timings_);
  ResumeHeaders headers = ResumeHeadersFor(content.size());
  headers["ETAG"] = "";
  ASSERT_TRUE(resume.create(temporary + ".qrmd", headers, 3));
  ASSERT_TRUE(resume.setSegmentProgress(0, kSegment));
  RecordingSink sink;
  FileDownloadManager manager(timings_);
  Run(manager, Session(), sink);
  EXPECT_TRUE(sink.completed());
  EXPECT_TRUE(Output() == content);
}

TEST_F(FileDownloadManagerTest, ARejectedSegmentIsFetchedAgain) {
  const std::string content = dle_test::RandomContent(3 * kSegment);
  RangeFileServer file(server_, "/files/f.bin", content);
  RecordingSink sink;
  FileDownloadManager manager(timings_);
  std::atomic<int> rejected{0};
  sink.segmentAnswer = [&](uint32_t event, const DleSegmentBlock& block) {
    // The counter is reached only when the event and the index both match, so precisely the first
    // written copy of segment 1 is rejected and its second copy is accepted.
    return event == DLE_EVENT_SEGMENT_WRITTEN && block.index == 1 && rejected++ == 0 ? 1 : 0;
  };
  Run(manager, Session(), sink);
  EXPECT_TRUE(sink.completed());
  EXPECT_TRUE(Output() == content);
  size_t segmentOne = 0;
  for (const RecordedRequest& request : server_.Requests()) {
    // The literal is segment 1 for segments of 65536 bytes. Two requests are expected: the
    // rejected one and the one that replaces it.
    if (request.Header("Range") == "bytes=65536-131071") ++segmentOne;
  }
  EXPECT_EQ(segmentOne, 2u);
}

// Run cannot be used here, as it demands a successful start. The missing file is found during the
// start itself, which returns -1; the cause has to be fetched with getError, where the HTTP status
// is the extended code.
TEST_F(FileDownloadManagerTest, ANotFoundFileEndsTheStartWithItsError) {
  FileDownloadManager manager(timings_);
  DownloadSession session = Session("missing.bin");
  ASSERT_EQ(manager.init(&session), 0);
  EXPECT_EQ(manager.runThisThread(), -1);
  DleErrorRecord record;
  manager.getError(record);
  EXPECT_EQ(record.code, -4);
  EXPECT_EQ(record.extendedCode, 404);
}

}  // namespace
}  // namespace dle

namespace dle {
namespace {

TEST_F(FileDownloadManagerTest, StopEndsABackOffWait) {
  server_.Script("GET", "/files/f.bin", ScriptedResponse{503});
  DownloadSession session = Session();
  session.preferences.isSingleStreamFileDownload = true;
  // Sets the unit of the back-off to a full second, so the wait is long enough for an early end to
  // be told from one that simply ran out. This has to come before the manager is built.
  timings_.backoffSecond = std::chrono::milliseconds(1000);
  FileDownloadManager manager(timings_);
  ASSERT_EQ(manager.init(&session), 0);
  ASSERT_EQ(manager.runThisThread(), 0);
  // The first 503 leads to a back-off of at least ten seconds.
  ASSERT_TRUE(testing_support::WaitFor([&] {
    const std::vector<RecordedRequest> requests = server_.Requests();
    return std::any_of(requests.begin(), requests.end(),
                       [](const RecordedRequest& r) { return r.method == "GET"; });
  }));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(manager.stop(), 0);
  // Three seconds lie well below the ten the back-off would take and leave room for a slow
  // machine, so passing means that the stop woke the waiting thread.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(3000));
}

}  // namespace
}  // namespace dle

namespace dle {
namespace {

TEST_F(FileDownloadManagerTest, ASlowWriterHoldsBackTheDownloaders) {
  const std::string content = dle_test::RandomContent(40 * kSegment);
  RangeFileServer file(server_, "/files/f.bin", content);
  RecordingSink sink;
  FileDownloadManager manager(timings_);
  // Ten milliseconds for each of 40 segments hold up the writer for at least 400 ms in all, while
  // the loopback server delivers much faster. Finished segments pile up in front of the writer and
  // the buffer limit comes into play.
  sink.segmentAnswer = [](uint32_t event, const DleSegmentBlock&) {
    if (event == DLE_EVENT_SEGMENT_WRITTEN) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
  };
  std::atomic<bool> done{false};
  std::atomic<uint64_t> most{0};
  std::thread watcher([&] {
    while (!done) {
      // Only this thread writes the maximum, so the separate load and store lose no update. The
      // explicit type argument is needed because the atomic and the plain number would not deduce
      // to one type.
      most = std::max<uint64_t>(most, manager.globalData().buffersInUse());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  Run(manager, Session(), sink);
  // A fatal failure inside Run returns to this point, so the watcher is stopped and joined in that
  // case too. It must end before the manager it samples is destroyed.
  done = true;
  watcher.join();
  EXPECT_TRUE(sink.completed());
  EXPECT_TRUE(Output() == content);
  // Four connections and four spare buffers.
  EXPECT_LE(most, 8u);
  // The lower bound keeps the test honest: without it, a watcher that never saw a buffer in use
  // would also satisfy the upper one.
  EXPECT_GE(most, 4u);
}

TEST_F(FileDownloadManagerTest, StopNeverWaitsOnTheMonitorsCleanUp) {
  const std::string content = dle_test::RandomContent(8 * kSegment);
  // The delays spread the stop over different moments of the failing download: right after the
  // start, while the error is being judged, or around the clean-up. A stop that joined the monitor
  // while holding the manager lock could then wait for a thread that is itself waiting for that
  // lock.
  for (int delay : {0, 20, 40, 60, 80}) {
    const std::string name = "stop-" + std::to_string(delay);
    RangeFileServer file(server_, "/files/" + name, content);
    file.SetFault([&](const RecordedRequest& r, int n) -> std::optional<ScriptedResponse> {
      if (r.method == "GET" && n >= 1) {
        file.SetEtag("\"v2\"");
        return ScriptedResponse{404};
      }
      return std::nullopt;
    });
    FileDownloadManager manager(timings_);
    DownloadSession session = Session(name);
    ASSERT_EQ(manager.init(&session), 0);
    ASSERT_EQ(manager.runThisThread(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(manager.stop(), 0);
    // The bound catches a stop that is merely slow. With a true deadlock the call above would not
    // return, and the test would hang instead of failing here.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(5000));
    // The state has to be stopped whichever came first, the stop or the monitor's own end of the
    // download.
    EXPECT_EQ(manager.state(), DLE_STOPPED);
  }
}

}  // namespace
}  // namespace dle

namespace dle {
namespace {

// Every abandoned segment gives its buffer back: downloads whose every request fails end with
// their error instead of waiting for a buffer that never comes free.
TEST_F(FileDownloadManagerTest, ADownloadWhoseEveryRequestFailsEndsWithItsError) {
  const std::string content = dle_test::RandomContent(12 * kSegment);
  // Both ways of downloading run with a single connection, so the twelve segments are tried in
  // turn, and one failed attempt that kept its buffer would make itself felt in those after it.
  const struct {
    bool singleStream;
    uint64_t connections;
  } cases[] = {{false, 1}, {true, 1}};
  for (const auto& c : cases) {
    const bool singleStream = c.singleStream;
    const std::string name = std::string(singleStream ? "dropped-single-" : "dropped-segments-") +
                             std::to_string(c.connections);
    RangeFileServer file(server_, "/files/" + name, content);
    // The callback takes its values by copy, so it does not depend on the locals of this round.
    file.SetFault([=](const RecordedRequest& r, int n) -> std::optional<ScriptedResponse> {
      // The size probe of a segmented download goes through.
      if (r.method != "GET" || (n == 0 && !singleStream)) return std::nullopt;
      ScriptedResponse dropped;
      dropped.dropConnection = true;
      return dropped;
    });
    DownloadSession session = Session(name);
    session.preferences.isSingleStreamFileDownload = singleStream;
    session.preferences.maxConnections = c.connections;
    RecordingSink sink;
    FileDownloadManager manager(timings_);
    for (uint32_t event = 1; event <= 12; ++event) manager.addIntercept(event, &sink);
    ASSERT_EQ(manager.init(&session), 0);
    ASSERT_EQ(manager.runThisThread(), 0);
    // The wait has a limit of its own and is not fatal, so a download that stalls is reported
    // under its name and the manager is still stopped afterwards.
    EXPECT_TRUE(sink.WaitForEnd(std::chrono::milliseconds(60000))) << name;
    EXPECT_FALSE(sink.completed()) << name;
    EXPECT_NE(sink.error().code, 0) << name;
    // Stopping a download that has already ended with an error still has to succeed.
    EXPECT_EQ(manager.stop(), 0);
  }
}

}  // namespace
}  // namespace dle
