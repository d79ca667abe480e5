/*
 * Plays the download by hand against the overlapped zip extraction. The fixture builds an archive,
 * makes an empty file of the same size, and copies segments into it in an order the test picks,
 * reporting each to the manager after its bytes are written. A watched segment set shows when the
 * coordinator has gone back to waiting, so a test can tell an entry held back from one not yet
 * looked at. Results are read from the manager's state, the output folder and the recorded log.
 * Reset() must come between archives that share one test's output folder and counters.
 */
#include "download/pdm/file_extract_manager_zip.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "download/pdm/pdm_log.h"
#include "foundation/archive/unzip_test_archive.h"
#include "foundation/archive/unzip_test_support.h"
#include "foundation/logging/log_target_registry.h"
#include "foundation/logging/logger.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/recording_log_target.h"
#include "tests/support/wait_for.h"

namespace zelvo::PackageDownloadManager {
namespace {

using namespace std::chrono_literals;
using unzip_test::Entry;

// Handed to the manager as its segment size and used for the tests' own arithmetic, so the two
// must agree.
constexpr uint64_t kSegment = 4096;
// Stored last in every archive: it puts the end records' whole search range
// behind the entries under test, so the coordinator can list the archive before
// their segments land.
constexpr size_t kFillerSize = 70000;

// Lets the test see when the coordinator has looked at every segment delivered
// so far and waits for the next one.
class WatchedSegments : public DownloadedSegmentSet {
 public:
  void waitForArrival(uint64_t seen, std::chrono::milliseconds limit) override {
    {
      std::lock_guard lock(mutex_);
      // `seen` is the count the coordinator took before its last check, so it tells which segments
      // that check could rely on.
      waitingAt_ = seen;
    }
    changed_.notify_all();
    DownloadedSegmentSet::waitForArrival(seen, limit);
  }

  bool awaitWaiting(uint64_t count) {
    std::unique_lock lock(mutex_);
    // Equality, not at least: deliver nothing more until this returns, or the awaited count may be
    // passed over. Gives up with false after 20 seconds.
    return changed_.wait_for(lock, 20s, [&] { return waitingAt_ == count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // No real count, so that awaitWaiting(0) holds only once the coordinator has really begun to
  // wait.
  uint64_t waitingAt_ = UINT64_MAX;
};

uint16_t Le16(const std::string& bytes, uint64_t at) {
  // The casts to unsigned char keep bytes from 0x80 up from being sign-extended; the bytes 34 12
  // give 0x1234.
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

uint32_t Le32(const std::string& bytes, uint64_t at) {
  // Widened before the shift, since a uint16_t would be promoted to a signed int and could shift
  // into its sign bit.
  return Le16(bytes, at) | static_cast<uint32_t>(Le16(bytes, at + 2)) << 16;
}

// Where each entry lies in the archive, read from its local headers.
struct Span {
  std::string name;
  uint64_t dataAt = 0;
  // Segments from the one where the header starts to the one holding the last data byte, both
  // included.
  int64_t first = 0;
  int64_t last = 0;
};

std::vector<Span> LocalSpans(const std::string& bytes) {
  std::vector<Span> spans;
  // Walks from header to header and stops at the first other signature, normally the central
  // directory's. It relies on entries lying back to back with their packed size in the local
  // header, so it does not suit entries with a data descriptor.
  for (uint64_t at = 0; at + 30 <= bytes.size() && Le32(bytes, at) == 0x04034b50;) {
    const uint64_t nameSize = Le16(bytes, at + 26);
    const uint64_t dataAt = at + 30 + nameSize + Le16(bytes, at + 28);
    // With a 5-byte name, 1000 bytes of extra field and 3500 of data, a header at 0 puts the data
    // at 1035 and the end at 4535: last byte in segment 1.
    const uint64_t end = dataAt + Le32(bytes, at + 18);
    spans.push_back({bytes.substr(at + 30, nameSize), dataAt, static_cast<int64_t>(at / kSegment),
                     static_cast<int64_t>((end - 1) / kSegment)});
    at = end;
  }
  return spans;
}

Entry Stored(std::string name, std::string data) {
  Entry entry = unzip_test::File(std::move(name), std::move(data));
  // Method 0 stores the data as it is, so an entry takes up as many bytes in the archive as the
  // test gave it.
  entry.method = 0;
  return entry;
}

class FileExtractManagerTest : public ::testing::Test {
 protected:
  // Writes the archive and a pre-sized, empty download file for it.
  void Prepare(std::vector<Entry> entries) {
    Prepare([&](const std::string& path, const std::vector<Entry>& filler) {
      entries.insert(entries.end(), filler.begin(), filler.end());
      return unzip_test::WriteArchive(path, entries);
    });
  }

  // `write` writes the archive with the entries it is given last.
  void Prepare(
      const std::function<bool(const std::string& path, const std::vector<Entry>& last)>& write) {
    const std::string source = folder_ / "source.zip";
    ASSERT_TRUE(write(source, {Stored("zz-filler.bin", unzip_test::RandomBytes(kFillerSize, 99))}));
    bytes_ = file_test::ReadFile(source);
    // The name must be what archivePath() makes of the target name "pkg.zip" given to setup()
    // below.
    fd_ = ::open((folder_ / "pkg.zip.qrmdownload").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd_, 0);
    // Gives the file its full size at once; parts not yet delivered read as zeros.
    ASSERT_EQ(::ftruncate(fd_, static_cast<off_t>(bytes_.size())), 0);
    auto segments = std::make_unique<WatchedSegments>();
    // The manager owns the set; this pointer is good only as long as the manager lives.
    segments_ = segments.get();
    const FileExtractSettings settings{out_, bytes_.size(), kSegment, -1};
    // Captured by copy, because start() calls the lambda after this function has returned.
    manager_ = std::make_unique<ZipFileExtractManager>([settings] { return settings; }, &logger_,
                                                       std::move(segments));
    // Counts second attempts instead of sleeping. It runs on the helper threads, so the counter is
    // atomic.
    manager_->setRetryPause([this](std::chrono::milliseconds) { ++retries_; });
    manager_->setup("http://127.0.0.1/pkg.zip", folder_.path(), "pkg.zip");
  }

  void SetUp() override {
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&logTarget_));
    // The manager's own lines and the zip handlers' go to the same logger, so Log() can be
    // searched for either.
    PdmLoggerHolder::instance().set(&logger_, "PackageDownloadManager");
  }

  void TearDown() override {
    // The manager's threads must have ended before the logger they write to is taken away.
    Reset();
    PdmLoggerHolder::instance().set(nullptr, "");
    tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&logTarget_);
  }

  // Ready for the next archive.
  void Reset() {
    // Goes first: the destructor joins the threads that may still write to the output folder or
    // count a retry.
    manager_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    retries_ = 0;
    delivered_.clear();
    std::filesystem::remove_all(out_);
  }

  // Rounds up: 8192 bytes make 2 segments and 8193 make 3.
  int64_t SegmentCount() const { return static_cast<int64_t>((bytes_.size() - 1) / kSegment + 1); }

  void Deliver(int64_t segment) {
    const uint64_t at = static_cast<uint64_t>(segment) * kSegment;
    // The last segment is usually shorter than the others.
    const size_t size = std::min<uint64_t>(kSegment, bytes_.size() - at);
    ASSERT_EQ(::pwrite(fd_, bytes_.data() + at, size, static_cast<off_t>(at)),
              static_cast<ssize_t>(size));
    // Reported only after the write, as the manager may read the bytes at once.
    manager_->markSegmentDownloaded(static_cast<int32_t>(segment));
    delivered_.insert(segment);
  }

  // The segments holding the end records and the central directory.
  void DeliverTail() {
    // Rounds up to a segment that starts inside the filler, so nothing of the entries under test
    // is delivered. For 100000 bytes that is segment 8. At least 70000 - 4096 = 65904 bytes are
    // covered, more than the 65633 searched for the end records.
    const int64_t first = static_cast<int64_t>((bytes_.size() - kFillerSize) / kSegment) + 1;
    for (int64_t segment = first; segment < SegmentCount(); ++segment) Deliver(segment);
  }

  bool AllDelivered(const Span& span) const {
    for (int64_t segment = span.first; segment <= span.last; ++segment) {
      if (delivered_.count(segment) == 0) return false;
    }
    return true;
  }

  int32_t AwaitOutcome() {
    // A stop request is no outcome here; the state is read again below, so the caller's comparison
    // shows where the run got to.
    testing_support::WaitFor([&] {
      const int32_t state = manager_->state();
      return state == EXTRACT_COMPLETED || state == EXTRACT_FAILED;
    });
    return manager_->state();
  }

  static bool AwaitFile(const std::string& path) {
    // Up to 2000 looks 10 ms apart, about 20 seconds; needed because a helper writes the file some
    // time after the entry is queued.
    for (int i = 0; i < 2000 && !unzip_test::Exists(path); ++i) std::this_thread::sleep_for(10ms);
    return unzip_test::Exists(path);
  }

  std::string Log() const {
    std::string text;
    for (const auto& record : logTarget_.Records()) text += record.message + "\n";
    return text;
  }

  testing_support::RecordingLogTarget logTarget_{"FileExtractManagerTest"};
  tarvo::Logger logger_{"FileExtractManagerTest"};
  file_test::TempFolder folder_;
  // Built from folder_, so it must be declared after it.
  const std::string out_ = folder_ / "out";
  std::string bytes_;
  int fd_ = -1;
  WatchedSegments* segments_ = nullptr;
  std::unique_ptr<ZipFileExtractManager> manager_;
  std::set<int64_t> delivered_;
  std::atomic<int> retries_{0};
};

TEST_F(FileExtractManagerTest, ExtractsEachEntryOnceEverySegmentItNeedsHasLanded) {
  std::vector<Entry> entries;
  // Sizes below, at and above one segment; even the 4096-byte entry spans two, as its header comes
  // first.
  const size_t sizes[] = {5000, 100, 9000, 3000, 12000, 50, 4096, 7000};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    entries.push_back(Stored("dir/f" + std::to_string(i), unzip_test::RandomBytes(sizes[i], i)));
  }
  entries.push_back(unzip_test::File("deflated.txt", std::string(20000, 'z')));
  Prepare(entries);
  const std::vector<Span> spans = LocalSpans(bytes_);
  // One more than the entries listed here, for the filler.
  ASSERT_EQ(spans.size(), entries.size() + 1);

  ASSERT_TRUE(manager_->start());
  ASSERT_TRUE(segments_->awaitWaiting(0));
  DeliverTail();
  std::vector<int64_t> order;
  for (int64_t segment = 0; segment < SegmentCount(); ++segment) {
    if (delivered_.count(segment) == 0) order.push_back(segment);
  }
  // A fixed seed, so that a failing order can be repeated.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (const int64_t segment : order) {
    // The coordinator has now judged the segments delivered so far, so a file that is missing
    // below was held back rather than overlooked.
    ASSERT_TRUE(segments_->awaitWaiting(delivered_.size())) << "segment " << segment;
    // Leaves out the filler, which is the last span and has mostly landed with the tail.
    for (size_t i = 0; i + 1 < spans.size(); ++i) {
      const std::string path = out_ + "/" + spans[i].name;
      if (AllDelivered(spans[i])) {
        EXPECT_TRUE(AwaitFile(path)) << spans[i].name;
      } else {
        EXPECT_FALSE(unzip_test::Exists(path)) << spans[i].name << " before segment " << segment;
      }
    }
    Deliver(segment);
  }
  ASSERT_EQ(AwaitOutcome(), EXTRACT_COMPLETED);
  for (const Entry& entry : entries) {
    EXPECT_EQ(file_test::ReadFile(out_ + "/" + entry.name), entry.data) << entry.name;
  }
  EXPECT_EQ(
      manager_->extractedBytes(), bytes_.size() - bytes_.size() + [&] {
        // Unpacked bytes are counted, so the filler is included and the deflated entry adds its
        // full 20000.
        uint64_t total = kFillerSize;
        for (const Entry& entry : entries) total += entry.data.size();
        return total;
      }());
}

// The local header may carry a longer name or extra field than the estimate
// allows for: the entry then ends in the next segment.
TEST_F(FileExtractManagerTest, WaitsForTheSegmentWhereALongLocalNameOrExtraFieldEnds) {
  struct Case {
    std::string name;
    size_t extraSize;
  };
  const std::string folder(240, 'n');
  // The first entry ends at 30 + 5 + 1000 + 3500 = 4535, the second at 30 + 965 + 3500 = 4495;
  // both pass 4096 only because of the extra field or the name.
  const Case cases[] = {{"a.bin", 1000},
                        {folder + "/" + folder + "/" + folder + "/" + folder + "/b", 0}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.extraSize);
    Reset();
    Entry first = Stored(row.name, unzip_test::RandomBytes(3500, 1));
    if (row.extraSize > 0) {
      // An extra field block: a two-byte id, then the length of what follows, low byte first. For
      // 1000 bytes in all that is 996, or e4 03.
      first.localExtra = std::string("\xfe\xca", 2) +
                         std::string(1, static_cast<char>((row.extraSize - 4) & 0xff)) +
                         std::string(1, static_cast<char>((row.extraSize - 4) >> 8)) +
                         std::string(row.extraSize - 4, 'x');
    }
    Prepare({first, Stored("b.bin", unzip_test::RandomBytes(9000, 2))});
    const std::vector<Span> spans = LocalSpans(bytes_);
    ASSERT_LT(3500 + 30,
              kSegment);  // where an estimate without name and extra would end
    ASSERT_EQ(spans[0].last, 1);

    ASSERT_TRUE(manager_->start());
    DeliverTail();
    Deliver(0);
    ASSERT_TRUE(segments_->awaitWaiting(delivered_.size()));
    // Time for a helper to take an entry dispatched too early; none may have
    // been.
    for (int i = 0; i < 20 && retries_ == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(unzip_test::Exists(out_ + "/" + row.name));
    // An entry handed out too early would be read with zeros in place of segment 1, fail its first
    // attempt and be counted here.
    EXPECT_EQ(retries_, 0);
    Deliver(1);
    EXPECT_TRUE(AwaitFile(out_ + "/" + row.name));
    for (int64_t segment = 2; segment < SegmentCount(); ++segment) {
      // The tail has already been delivered and is skipped.
      if (delivered_.count(segment) == 0) Deliver(segment);
    }
    ASSERT_EQ(AwaitOutcome(), EXTRACT_COMPLETED) << Log();
    EXPECT_EQ(file_test::ReadFile(out_ + "/" + row.name), first.data);
    EXPECT_EQ(retries_, 0);
  }
}

// Links, AppleDouble metadata and folder modes come after the files, whichever helper wrote them
// and whatever order the segments came in.
TEST_F(FileExtractManagerTest, WritesLinksMetadataAndFolderModesAfterTheFiles) {
  // The folder is read-only, yet a file and a link go inside it, so its mode can be applied only
  // after they are made.
  Prepare({unzip_test::Folder("ro/", 040555), Stored("ro/f", "inside"),
           unzip_test::Link("ro/l", "f"), unzip_test::Link("top", "ro/l"),
           Stored("__MACOSX/._plain", unzip_test::AppleDouble("", {{"k", "v"}}, "")),
           Stored("plain", unzip_test::RandomBytes(9000, 4))});
  ASSERT_TRUE(manager_->start());
  // Runs from the last segment down to 0, so the tail lands first and the entries' headers come
  // late.
  for (int64_t segment = SegmentCount(); segment-- > 0;) Deliver(segment);
  ASSERT_EQ(AwaitOutcome(), EXTRACT_COMPLETED) << Log();
  EXPECT_EQ(unzip_test::ModeOf(out_ + "/ro") & 0777, 0555u);
  EXPECT_EQ(unzip_test::LinkTarget(out_ + "/top"), "ro/l");
  // Reading through "top" follows two links, to ro/l and then to ro/f.
  EXPECT_EQ(file_test::ReadFile(out_ + "/top"), "inside");
  EXPECT_EQ(file_test::ReadFile(out_ + "/plain").size(), 9000u);
  // Where the file system takes no user attributes, the metadata has nowhere to go and is not
  // checked.
  if (unzip_test::FileSystemTakesUserAttributes(folder_.path())) {
    EXPECT_EQ(file_test::GetAttribute(out_ + "/plain", "user.k"), "v");
  }
}

TEST_F(FileExtractManagerTest, StopEndsTheWaitForTheArchiveAndForEntries) {
  Prepare({Stored("a.bin", unzip_test::RandomBytes(9000, 1))});
  ASSERT_TRUE(manager_->start());
  // Nothing has landed, so this stop meets the coordinator waiting for the end records.
  ASSERT_TRUE(segments_->awaitWaiting(0));
  manager_->stop();
  manager_.reset();  // joins the coordinator
  EXPECT_FALSE(unzip_test::Exists(out_));

  Prepare({Stored("a.bin", unzip_test::RandomBytes(9000, 1))});
  ASSERT_TRUE(manager_->start());
  DeliverTail();
  // The archive is listed by now, so this second stop meets the wait for the entries' own
  // segments.
  ASSERT_TRUE(segments_->awaitWaiting(delivered_.size()));
  manager_->stop();
  EXPECT_EQ(manager_->state(), EXTRACT_STOP_REQUESTED);
  manager_.reset();
  EXPECT_FALSE(unzip_test::Exists(out_ + "/a.bin"));
}

TEST_F(FileExtractManagerTest, StopBeforeTheCoordinatorRunsKeepsItFromStarting) {
  Prepare({Stored("a.bin", "a")});
  manager_->stop();
  // stop() moved the state out of idle, and start() accepts no other state until setup() is called
  // again.
  EXPECT_FALSE(manager_->start());
  EXPECT_EQ(manager_->state(), EXTRACT_STOP_REQUESTED);
}

TEST_F(FileExtractManagerTest, RefusesWhatWouldLeaveTheExtractionFolderOrFailsItsChecksum) {
  struct Case {
    std::string label;
    std::vector<Entry> entries;
    std::vector<std::string> absent;  // relative to the test folder
    bool corrupt = false;
  };
  const Case cases[] = {
      {"climbing file", {Stored("../escape.txt", "x")}, {"escape.txt"}},
      {"climbing folder", {unzip_test::Folder("../escaped/", 040700)}, {"escaped"}},
      {"absolute folder", {unzip_test::Folder(folder_ / "abs/", 040700)}, {"abs"}},
      {"link out", {unzip_test::Link("up", "../..")}, {"out/up"}},
      // Each link stays inside on its own; together "up" leads above the
      // extraction folder. Entry numbers 1 and 2 go to different helpers.
      {"links that combine",
       {unzip_test::Folder("d/"), unzip_test::Link("d/sub", ".."),
        unzip_test::Link("up", "d/sub/..")},
       {"out/up"}},
      {"bad checksum", {Stored("a.bin", unzip_test::RandomBytes(5000, 3))}, {"out/a.bin"}, true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    Reset();
    Prepare(row.entries);
    // Flips one bit in the copy that Deliver() sends. The data is stored, so nothing but the
    // checksum can notice, and the second attempt fails too.
    if (row.corrupt) bytes_[LocalSpans(bytes_)[0].dataAt + 10] ^= 0x40;
    ASSERT_TRUE(manager_->start());
    for (int64_t segment = SegmentCount(); segment-- > 0;) Deliver(segment);
    EXPECT_EQ(AwaitOutcome(), EXTRACT_FAILED);
    // Joins the threads, so that the checks below see the final state of the folders.
    manager_.reset();
    for (const std::string& path : row.absent) EXPECT_FALSE(unzip_test::Exists(folder_ / path));
    EXPECT_FALSE(unzip_test::HasTemporaryLeftovers(out_));
  }
}

TEST_F(FileExtractManagerTest, FailsOnEntriesThatShareBytesLieOutsideTheFileOrCannotBeMade) {
  for (const unzip_test::HostileLayout& layout : unzip_test::HostileLayouts()) {
    SCOPED_TRACE(layout.label);
    Reset();
    // The layout writes its own archive and appends the filler it is given, through the second
    // form of Prepare().
    Prepare(layout.write);
    ASSERT_TRUE(manager_->start());
    for (int64_t segment = SegmentCount(); segment-- > 0;) Deliver(segment);
    EXPECT_EQ(AwaitOutcome(), EXTRACT_FAILED);
    manager_.reset();
    // Failing is not enough: the log must give the reason this layout expects.
    EXPECT_NE(Log().find(layout.log), std::string::npos) << Log();
    for (const std::string& name : layout.absent) {
      EXPECT_FALSE(unzip_test::Exists(out_ + "/" + name)) << name;
    }
  }
}

// The end record counts more entries than the central directory holds: the records that are
// there must not pass for the whole list.
TEST_F(FileExtractManagerTest, FailsOnACentralDirectoryShorterThanItsCount) {
  Prepare([](const std::string& path, const std::vector<Entry>& filler) {
    return unzip_test::WritePatched(
        path, {Stored("a.bin", unzip_test::RandomBytes(5000, 1)), Stored("b.bin", "b")}, filler,
        [](const std::string& archive) {
          // Entries on this disk and in all, in the end record without a comment.
          const uint64_t end = std::filesystem::file_size(archive) - 22;
          // Offsets 8 and 10 of the end record hold the two counts, two bytes each. The directory
          // has three records, a.bin, b.bin and the filler, so a count of 4 is one too many.
          unzip_test::PatchFile(archive, end + 8, unzip_test::Le(4, 2) + unzip_test::Le(4, 2));
        });
  });
  ASSERT_TRUE(manager_->start());
  for (int64_t segment = SegmentCount(); segment-- > 0;) Deliver(segment);
  EXPECT_EQ(AwaitOutcome(), EXTRACT_FAILED);
  manager_.reset();
  EXPECT_NE(Log().find("central directory record 4 of 4 cannot be read"), std::string::npos)
      << Log();
  // The list is checked before anything is queued, so even an intact entry is not written.
  EXPECT_FALSE(unzip_test::Exists(out_ + "/a.bin"));
}

// Segments come from the end, one at a time, so the first entry of the name would be written
// after the second.
TEST_F(FileExtractManagerTest, TheLastEntryOfANameWins) {
  for (const unzip_test::DuplicateNames& row : unzip_test::DuplicateNameCases()) {
    SCOPED_TRACE(row.label);
    Reset();
    Prepare(row.entries);
    ASSERT_TRUE(manager_->start());
    // Stops after segment 1; segment 0, where the first entry's header starts, is held back for
    // last.
    for (int64_t segment = SegmentCount(); segment-- > 1;) {
      Deliver(segment);
      // Lets the coordinator hand out what is complete before the next segment, so later entries
      // are queued first.
      ASSERT_TRUE(segments_->awaitWaiting(delivered_.size()));
    }
    Deliver(0);
    ASSERT_EQ(AwaitOutcome(), EXTRACT_COMPLETED) << Log();
    row.check(out_ + "/dup");
  }
}

}  // namespace
}  // namespace zelvo::PackageDownloadManager
