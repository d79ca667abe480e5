/*
 * Tests rotation through real targets writing to real folders, and PruneRotatedLogs directly. Most
 * tests drive a fake clock, so the stamp in a copy's name and the moment of a size check are known
 * beforehand. Files are brought to the size limit by setting their length, not by logging. The
 * last test forks two processes that log to the same file while it rotates, then reads back the
 * log and its copies to account for each record.
 */
#include "foundation/logging/log_rotation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/logging/log_target_default.h"
#include "foundation/logging/log_test_support.h"

namespace {

using log_test::FolderNames;
using log_test::ReadFile;
using log_test::ReadLines;
using log_test::WriteFile;

constexpr uint64_t kMiB = 1024 * 1024;

class LogRotationTest : public ::testing::Test {
 protected:
  // A target on "<base>/<folder>/NEV.log", the folder made when missing.
  std::unique_ptr<tarvo::LogTargetDefault> MakeTarget(const std::string& folder,
                                                      tarvo::LogLevel level = 30) {
    std::filesystem::create_directories(folder);
    auto target = std::make_unique<tarvo::LogTargetDefault>("LogRotationTest", clock_);
    target->SetLogFile("NEV.log", folder.c_str());
    target->SetLogLevel(level);
    return target;
  }

  // LogRecord takes a va_list, so this wrapper makes one from the arguments. Records go out at 30,
  // the default threshold of MakeTarget.
  static void Log(tarvo::LogTargetDefault& target, const char* format, ...) {
    va_list args;
    va_start(args, format);
    target.LogRecord(30, tarvo::LogNames{}, format, args, true);
    va_end(args);
  }

  // truncate needs an existing file, hence the empty one made first. It extends the file with zero
  // bytes, which spares the test writing up to 50 MiB.
  static void SetSize(const std::string& path, uint64_t size) {
    if (!std::filesystem::exists(path)) WriteFile(path, "");
    ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(size)));
  }

  // Both outlive the targets, which are locals of the test bodies.
  log_test::LogHome home_;
  log_test::FakeLogClock clock_;
};

TEST_F(LogRotationTest, StartRotatesAtTheLimitOfTheThreshold) {
  struct Case {
    tarvo::LogLevel level;
    uint64_t limit;
  };
  int index = 0;
  for (const Case& c : {Case{10, 50 * kMiB}, Case{20, 20 * kMiB}, Case{30, 10 * kMiB},
                        Case{40, 10 * kMiB}, Case{60, 10 * kMiB}}) {
    // One byte decides: at threshold 30 a log of 10485759 bytes stays and one of 10485760 is
    // rotated.
    for (const uint64_t size : {c.limit - 1, c.limit}) {
      const std::string folder = home_.base() + "/case" + std::to_string(index++);
      std::filesystem::create_directories(folder);
      SetSize(folder + "/NEV.log", size);
      auto target = MakeTarget(folder, c.level);
      ASSERT_TRUE(target->Start());
      const std::string copy = folder + "/NEV 2026-12-14 23-50-22.log";
      const bool rotated = size >= c.limit;
      EXPECT_EQ(rotated, std::filesystem::exists(copy)) << c.level << " " << size;
      if (rotated) {
        EXPECT_EQ(size, std::filesystem::file_size(copy));
      }
      // A log just rotated by Start is still empty, so the header is not written before the first
      // record.
      EXPECT_EQ(rotated ? 0 : size, std::filesystem::file_size(folder + "/NEV.log"));
      // The target goes first, so that its folder is not removed under it.
      target.reset();
      std::filesystem::remove_all(folder);
    }
  }
}

// The clock stands still between records unless advanced. Record "c" at 900 seconds still goes to
// the old file, and "d" at the same clock time is the first record in the new one. The copy's
// stamp is the start plus 900 seconds: 23:50:22 becomes 00:05:22 on the next day.
TEST_F(LogRotationTest, SizeIsCheckedAfter900SecondsOfRecordTimeAndTheHeaderComesFirst) {
  const std::string folder = home_.base() + "/logs";
  auto target = MakeTarget(folder);
  ASSERT_TRUE(target->Start());
  // Grown only after Start, whose own check would otherwise rotate the file at once.
  SetSize(folder + "/NEV.log", 10 * kMiB);
  clock_.Advance(899);
  Log(*target, "a");
  Log(*target, "b");
  clock_.Advance(1);
  Log(*target, "c");
  EXPECT_EQ(std::vector<std::string>{"NEV.log"}, FolderNames(folder));
  Log(*target, "d");  // 900 seconds after the last check: rotated first
  EXPECT_EQ((std::vector<std::string>{"NEV 2026-12-15 00-05-22.log", "NEV.log"}),
            FolderNames(folder));
  // Checked on its own because FolderNames does not list the lock file.
  EXPECT_TRUE(std::filesystem::exists(folder + "/.NEV.log.lock"));  // pruning keeps it
  const std::vector<std::string> lines = ReadLines(folder + "/NEV.log");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(std::string::npos, lines.front().find(" | " + std::string(78, '*')));
  EXPECT_NE(std::string::npos, lines.back().find(" | d"));
  // Leaves out the first line, checked as header, and the last, which holds "d", so the record
  // must appear just once.
  for (size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(std::string::npos, lines[i].find(" | d"));
  const std::string copy = ReadFile(folder + "/NEV 2026-12-15 00-05-22.log");
  EXPECT_NE(std::string::npos, copy.find(" | c\n"));

  // The next check is 900 seconds of record time later again.
  SetSize(folder + "/NEV.log", 10 * kMiB);
  clock_.Advance(1);
  Log(*target, "e");
  // The size is at the limit again, but only one second has passed since the last check, so no
  // second copy appears.
  EXPECT_EQ(2u, FolderNames(folder).size());
}

TEST_F(LogRotationTest, OnlyAnExactKeeplogsMarkerKeepsOldCopies) {
  struct Case {
    const char* marker;  // null: no marker; "/": a folder
    bool kept;
  };
  int index = 0;
  for (const Case& c : {Case{"keeplogs", true}, Case{"keeplogs\n", false}, Case{"keep", false},
                        Case{nullptr, false}, Case{"/", false}}) {
    const std::string folder = home_.base() + "/keep" + std::to_string(index++);
    std::filesystem::create_directories(folder);
    // "/" stands for a folder of the marker's name, which must not count as a marker.
    if (c.marker != nullptr && std::string(c.marker) == "/") {
      std::filesystem::create_directories(folder + "/mqt.trace");
    } else if (c.marker != nullptr) {
      WriteFile(folder + "/mqt.trace", c.marker);
    }
    // Dated 13 days before the clock's date, so only the marker can save it from pruning.
    const std::string old = folder + "/NEV 2026-12-01 10-00-00.log";
    WriteFile(old, "old");
    SetSize(folder + "/NEV.log", 10 * kMiB);
    auto target = MakeTarget(folder);
    ASSERT_TRUE(target->Start());
    // Rotation happens in every case; the marker decides only whether older copies survive it.
    EXPECT_TRUE(std::filesystem::exists(folder + "/NEV 2026-12-14 23-50-22.log"));
    EXPECT_EQ(c.kept, std::filesystem::exists(old)) << (c.marker ? c.marker : "none");
  }
}

TEST_F(LogRotationTest, PruningKeepsTheLogAndTheNewestRecentCopiesOnly) {
  const std::string folder = home_.base() + "/prune";
  const std::string outside = home_.base() + "/outside";
  // This folder's name begins with the log's stem, so pruning enters it and deletes the file
  // inside but leaves the folder. "other" does not match and is not entered, so its NEV.log stays.
  std::filesystem::create_directories(folder + "/NEV folder");
  std::filesystem::create_directories(folder + "/other");
  std::filesystem::create_directories(outside);
  for (const char* name :
       {"NEV 2026-12-11 10-00-00.log", "NEV 2026-12-11 11-00-00.log", "NEV 2026-12-13 10-00-00.log",
        "NEV 2026-12-13 11-00-00.log", "NEV 2026-12-14 10-00-00.log", "NEV 2026-12-14 11-00-00.log",
        "NEV.log", "NEV.old", "NEVER", "other.txt", "DLM.log", "NEV folder/x", "other/NEV.log"}) {
    WriteFile(folder + "/" + name, name);
  }
  WriteFile(outside + "/NEV.keep", "outside");
  // Both links have matching names. Pruning looks at the link itself, which is neither a regular
  // file nor a folder, so it neither deletes the first nor enters the second.
  ASSERT_EQ(0, symlink((outside + "/NEV.keep").c_str(), (folder + "/NEV link.log").c_str()));
  ASSERT_EQ(0, symlink(outside.c_str(), (folder + "/NEVdir").c_str()));

  // With 2 days the dates 12-14 and 12-13 count as recent, so both copies of 12-11 go at once.
  // Four copies and the log remain, and 2 + 1 of these five may stay: sorted by name, the two
  // copies of 12-13 come first and are deleted.
  tarvo::PruneRotatedLogs(folder + "/NEV.log", 2, log_test::kSomeTime);

  EXPECT_EQ((std::vector<std::string>{"DLM.log", "NEV 2026-12-14 10-00-00.log",
                                      "NEV 2026-12-14 11-00-00.log", "NEV folder", "NEV link.log",
                                      "NEV.log", "NEVdir", "other", "other.txt"}),
            FolderNames(folder));
  EXPECT_TRUE(FolderNames(folder + "/NEV folder").empty());
  EXPECT_EQ(std::vector<std::string>{"NEV.log"}, FolderNames(folder + "/other"));
  EXPECT_EQ("outside", ReadFile(outside + "/NEV.keep"));
}

TEST_F(LogRotationTest, ACopyNeverReplacesAnEarlierOneOrWritesThroughALink) {
  const std::string folder = home_.base() + "/copies";
  std::filesystem::create_directories(folder);
  // Keeps pruning out of this test, so the files found afterwards show what the rotation itself
  // did.
  WriteFile(folder + "/mqt.trace", "keeplogs");
  const std::string stamp = folder + "/NEV 2026-12-14 23-50-22";
  WriteFile(stamp + ".log", "earlier");
  WriteFile(home_.base() + "/target", "target");
  // The plain name is taken by a file and the first numbered one by a link. The rotated copy must
  // end up under "_1" as a regular file in place of the link, with the link's target unchanged.
  ASSERT_EQ(0, symlink((home_.base() + "/target").c_str(), (stamp + "_1.log").c_str()));
  SetSize(folder + "/NEV.log", 10 * kMiB);

  auto target = MakeTarget(folder);
  ASSERT_TRUE(target->Start());
  EXPECT_EQ("earlier", ReadFile(stamp + ".log"));
  EXPECT_EQ("target", ReadFile(home_.base() + "/target"));
  const struct stat copy = log_test::LinkStatus(stamp + "_1.log");
  EXPECT_TRUE(S_ISREG(copy.st_mode));
  EXPECT_EQ(static_cast<off_t>(10 * kMiB), copy.st_size);
  // The mask 07777 takes in the set-id and sticky bits, so these must be clear too.
  EXPECT_EQ(0644u, copy.st_mode & 07777);
  EXPECT_EQ(home_.uid(), copy.st_uid);
}

// Wall time jumps on every reading, so each record checks the size; the lock waits for real.
class SteppingClock : public tarvo::LogClock {
 public:
  SteppingClock(int64_t start, int64_t step) : next_(start), step_(step) {}
  // fetch_add returns the value before the step, so the first reading is the start itself. Being
  // atomic, it gives concurrent readers different times.
  tarvo::LogTime Now() override { return {next_.fetch_add(step_), 0}; }

 private:
  std::atomic<int64_t> next_;
  const int64_t step_;
};

// 6000 records of at least 3950 bytes make over 23.7 million bytes, more than twice the 10485760
// at which a log of threshold 30 is rotated. This is why at least two copies are expected at the
// end.
constexpr int kRecordsPerChild = 3000;
constexpr size_t kPadding = 3950;

[[noreturn]] void WriteAsChild(const std::string& folder, int child) {
  // A step of 1000 seconds exceeds the 900 between size checks. The starts differ by one second,
  // so the two clocks never show the same second.
  SteppingClock clock(log_test::kSomeTime + child, 1000);
  tarvo::LogTargetDefault target("TwoProcesses", clock);
  target.SetLogFile("NEV.log", folder.c_str());
  target.SetLogLevel(30);
  if (!target.Start()) _exit(2);
  const std::string padding(kPadding, static_cast<char>('a' + child));
  for (int seq = 0; seq < kRecordsPerChild; ++seq) {
    auto log = [&](const char* format, ...) {
      va_list args;
      va_start(args, format);
      target.LogRecord(30, tarvo::LogNames{}, format, args, true);
      va_end(args);
    };
    log("child=%d seq=%06d %s", child, seq, padding.c_str());
  }
  // Stop must be called by hand, because _exit runs no destructors. _exit in turn keeps the child
  // from going on with the parent's tests or destroying its copy of the fixture.
  target.Stop();
  _exit(0);
}

// A line of the test: the time, the fixed fields and a message that is either a header line or
// a whole record of one child. Anything else is a torn or mixed line.
bool ParseLine(const std::string& line, int& child, int& seq, bool& isHeader) {
  static const std::string kFixed = " | [INFO] |  |  |  |  |  |  | ";
  if (line.size() < 21 || line.compare(21, kFixed.size(), kFixed) != 0) return false;
  size_t at = 21 + kFixed.size();
  // Skips the thread id and the user id, whose values the test does not fix.
  for (int field = 0; field < 2; ++field) {
    const size_t end = line.find(" | ", at);
    if (end == std::string::npos) return false;
    at = end + 3;
  }
  const std::string message = line.substr(at);
  isHeader = message == std::string(78, '*') || message.rfind("Bit: ", 0) == 0 ||
             message.rfind("OS ", 0) == 0;
  if (isHeader) return true;
  if (std::sscanf(message.c_str(), "child=%d seq=%d ", &child, &seq) != 2) return false;
  char head[64];
  // sscanf reads only the start of the message. Rebuilding the whole record from the two numbers
  // and comparing it also catches padding that is cut short or mixed with the other child's
  // letter.
  std::snprintf(head, sizeof head, "child=%d seq=%06d ", child, seq);
  const std::string expected = head + std::string(kPadding, static_cast<char>('a' + child));
  return (child == 0 || child == 1) && message == expected;
}

TEST_F(LogRotationTest, TwoProcessesUnderRotationLoseDuplicateAndMixNothing) {
  const std::string folder = home_.base() + "/shared";
  std::filesystem::create_directories(folder);
  // Without the marker, pruning could delete copies whose records are counted below.
  WriteFile(folder + "/mqt.trace", "keeplogs");
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = fork();
    ASSERT_NE(-1, pid);
    // Does not return, so only the parent goes on to fork again and to wait.
    if (pid == 0) WriteAsChild(folder, child);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    // Exit code 2 means the child's target did not start.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  std::map<std::pair<int, int>, int> seen;
  int copies = 0;
  for (const std::string& name : FolderNames(folder)) {
    if (name == "mqt.trace") continue;
    if (name != "NEV.log") ++copies;
    for (const std::string& line : ReadLines(folder + "/" + name)) {
      int child = -1, seq = -1;
      bool isHeader = false;
      ASSERT_TRUE(ParseLine(line, child, seq, isHeader)) << name << ": " << line.substr(0, 120);
      if (!isHeader) ++seen[{child, seq}];
    }
  }
  EXPECT_GE(copies, 2);
  // 6000 different pairs, each seen once and with a sequence number below 3000, mean that no
  // record was lost or written twice.
  EXPECT_EQ(2u * kRecordsPerChild, seen.size());
  for (const auto& [key, count] : seen) {
    ASSERT_EQ(1, count) << "child " << key.first << " seq " << key.second;
    ASSERT_LT(key.second, kRecordsPerChild);
  }
}

}  // namespace
