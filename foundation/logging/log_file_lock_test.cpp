/*
 * Tests the log lock directly through LogFileLock and indirectly through records written by
 * LogTargetDefault, with threads and forked processes as rivals. ForeignHolder provides a holder
 * in another process that can be released or killed at a chosen moment. The two rotation tests
 * write numbered, padded records from many writers, then read the rotated copies and the log back
 * as one sequence, so that lost, doubled, torn or reordered records show.
 */
#include "foundation/logging/log_file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/logging/log_target_default.h"
#include "foundation/logging/log_test_support.h"
#include "foundation/logging/logger.h"

namespace {

using log_test::LinkStatus;
using log_test::ReadFile;
using log_test::ReadLines;
using log_test::WriteFile;

constexpr int64_t kShortLimitMicros = 300'000;

// A child process that takes the lock of a log and holds it until told to let go, or killed.
class ForeignHolder {
 public:
  // The child opens its own LogFileLock after the fork, so it contends like an unrelated process.
  // It reports through `ready_` only once it holds the lock, and the parent's read blocks until
  // then. _exit keeps the child from running the parent's test code and exit handlers.
  explicit ForeignHolder(const std::string& logPath) {
    if (pipe(ready_) != 0 || pipe(release_) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      tarvo::LogFileLock lock;
      char byte = 0;
      if (!lock.Open(logPath) || !lock.Lock() || write(ready_[1], "r", 1) != 1) _exit(1);
      if (read(release_[0], &byte, 1) != 1) _exit(1);
      _exit(lock.Unlock() ? 0 : 1);
    }
    char byte = 0;
    EXPECT_EQ(1, read(ready_[0], &byte, 1));
  }
  // Reap sets `pid_` to -1, so a holder that was already released or reaped is left alone.
  ~ForeignHolder() {
    if (pid_ > 0) Release();
  }

  void Release() {
    // The byte ends the child's read, after which it unlocks and exits. Reap waits for that exit,
    // so the lock is free again when Release returns.
    EXPECT_EQ(1, write(release_[1], "x", 1));
    Reap();
  }

  // Kills the holder and waits until it has died, leaving it unreaped.
  void Kill() {
    ASSERT_EQ(0, kill(pid_, SIGKILL));
    siginfo_t info {};
    // WNOWAIT leaves a zombie whose thread id still exists, so a waiter must recognise a dead but
    // unreaped holder as gone.
    ASSERT_EQ(0, waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT));
  }

  void Reap() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) close(fd);
  }

 private:
  pid_t pid_ = -1;
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
};

// Milliseconds one call takes.
template <typename Call>
int64_t MillisOf(Call call) {
  // The steady clock is used because the measured waits must not shift when the wall clock is set.
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

constexpr const char* kList = "LockWriters";
// Small enough to force many rotations: 1600 records with 60 bytes of padding each are already
// 96000 bytes, more than eleven times this limit.
constexpr uint64_t kRotationLimit = 8 * 1024;

// What writer `writer` pads its records with: a torn or mixed line cannot match it.
std::string Padding(int writer) { return std::string(60, static_cast<char>('a' + writer % 26)); }

// "12/14/26 23:50:22:007" as "261214235022007", which sorts by time.
std::string TimeKey(const std::string& line) {
  // A line too short to hold a time gives an empty key, which fails the order check as soon as a
  // line with a time came before it.
  if (line.size() < 21) return "";
  const std::string t = line.substr(0, 21);
  return t.substr(6, 2) + t.substr(0, 2) + t.substr(3, 2) + t.substr(9, 2) + t.substr(12, 2) +
         t.substr(15, 2) + t.substr(18, 3);
}

class LogFileLockTest : public ::testing::Test {
 protected:
  // ExpectEveryRecordOnceInOrder counts records across all files, so no rotated copy may be
  // deleted during the run.
  void KeepRotatedCopies() { log_test::WriteFile(folder_ + "/mqt.trace", "keeplogs"); }

  // Writers `first` to `first + count - 1`, one thread each, log "w<writer> r<index> <padding>"
  // through the registry.
  static void WriteFromThreads(int first, int count, int records) {
    std::vector<std::thread> threads;
    for (int writer = first; writer < first + count; ++writer) {
      threads.emplace_back([writer, records] {
        tarvo::Logger logger(kList);
        const std::string padding = Padding(writer);
        for (int i = 0; i < records; ++i) logger.Info("w%d r%d %s", writer, i, padding.c_str());
      });
    }
    for (auto& thread : threads) thread.join();
  }

  // The rotated copies, oldest first, then the log: every line whole, every record exactly
  // once and in its writer's order, and times that never go backwards.
  void ExpectEveryRecordOnceInOrder(int writers, int records) const {
    std::vector<std::string> files;
    for (const std::string& name : log_test::FolderNames(folder_)) {
      // The space after NEV picks the rotated copies and passes over NEV.log, which is added last
      // because it holds the newest lines. The time check relies on the copies being listed oldest
      // first.
      if (name.rfind("NEV ", 0) == 0) files.push_back(folder_ + "/" + name);
    }
    EXPECT_GE(files.size(), 3u) << "the writers should have rotated the log";
    files.push_back(path_);
    // Holds the index expected next from each writer. After "w2 r5" next[2] is 6, so a second r5
    // or a jump to r7 fails.
    std::vector<int> next(static_cast<size_t>(writers), 0);
    std::string lastTime;
    for (const std::string& file : files) {
      for (const std::string& line : ReadLines(file)) {
        const std::string time = TimeKey(line);
        ASSERT_LE(lastTime, time) << line;
        lastTime = time;
        const size_t at = line.rfind(" | ");
        ASSERT_NE(std::string::npos, at) << line;
        const std::string message = line.substr(at + 3);
        if (message.empty() || message[0] != 'w') continue;  // a header line
        int writer = -1;
        int index = -1;
        char padding[128] = {};
        // The width 127 leaves room for the terminating zero in `padding`. A record cut before its
        // padding yields fewer than 3 fields.
        ASSERT_EQ(3, std::sscanf(message.c_str(), "w%d r%d %127s", &writer, &index, padding))
            << line;
        ASSERT_TRUE(writer >= 0 && writer < writers) << line;
        ASSERT_EQ(Padding(writer), padding) << line;
        ASSERT_EQ(next[static_cast<size_t>(writer)]++, index) << file << ": " << line;
      }
    }
    // Records missing from the end of a writer's sequence leave no gap to notice above; only the
    // final count shows them.
    for (int writer = 0; writer < writers; ++writer) {
      EXPECT_EQ(records, next[static_cast<size_t>(writer)]) << "writer " << writer;
    }
  }

  void SetUp() override {
    folder_ = home_.base() + "/logs";
    std::filesystem::create_directories(folder_);
    path_ = folder_ + "/NEV.log";
  }

  static void Log(tarvo::LogTargetDefault& target, const char* format, ...) {
    va_list args;
    va_start(args, format);
    target.LogRecord(30, tarvo::LogNames{}, format, args, true);
    va_end(args);
  }

  log_test::LogHome home_;
  log_test::FakeLogClock clock_;
  std::string folder_;
  std::string path_;
};

// Of four records only the one logged while the lock is free may reach the file. The target is set
// up before the first holder starts, since LogFileLock::Open needs an existing log.
TEST_F(LogFileLockTest, AHeldLockDropsRecordsAfterABoundedWait) {
  tarvo::LogTargetDefault target("LockTest", clock_);
  target.SetLockWaitLimit(kShortLimitMicros);
  ASSERT_TRUE(target.SetLogFile("NEV.log", folder_.c_str()));
  ASSERT_TRUE(target.Start());
  {
    ForeignHolder holder(path_);
    EXPECT_GE(MillisOf([&] { Log(target, "dropped after waiting"); }), kShortLimitMicros / 1000);
    // Once a wait has run out, records do not wait again until the lock is had.
    EXPECT_LT(MillisOf([&] { Log(target, "dropped at once"); }), kShortLimitMicros / 1000);
  }
  // Getting the free lock clears the time-out state, which is why the record in the next block
  // waits the full limit again.
  Log(target, "written");
  {
    ForeignHolder holder(path_);
    EXPECT_GE(MillisOf([&] { Log(target, "dropped after waiting again"); }),
              kShortLimitMicros / 1000);
  }
  const std::vector<std::string> lines = ReadLines(path_);
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find(" | written"));
}

// Covers a holder whose whole process died and one whose thread ended while its process lives on.
// A waiter looks at the holder after sleeping 10 ms, so taking over fits easily into the 2 s
// limit.
TEST_F(LogFileLockTest, AHolderThatDiesDoesNotBlockTheNextWriter) {
  tarvo::LogTargetDefault target("LockTest", clock_);
  // Long enough that a writer left waiting for a dead holder would drop its record.
  target.SetLockWaitLimit(2'000'000);
  ASSERT_TRUE(target.SetLogFile("NEV.log", folder_.c_str()));
  ASSERT_TRUE(target.Start());
  {
    ForeignHolder holder(path_);
    holder.Kill();  // dead, not yet reaped
    Log(target, "after a killed holder");
    holder.Reap();
  }
  {
    tarvo::LogFileLock lock;
    ASSERT_TRUE(lock.Open(path_));
    // The word keeps the id of the ended thread, as nothing unlocks it. This process is still
    // running, so the check has to be about the thread and not the process.
    std::thread([&lock] { EXPECT_TRUE(lock.Lock()); }).join();  // ends holding it
    Log(target, "after a thread that ended holding it");
  }
  const std::vector<std::string> lines = ReadLines(path_);
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find(" | after a killed holder"));
  EXPECT_NE(std::string::npos, lines[1].find(" | after a thread that ended holding it"));
}

TEST_F(LogFileLockTest, AnUnopenedLockRefusesEverything) {
  tarvo::LogFileLock lock;
  EXPECT_FALSE(lock.Open(path_));  // no log yet
  EXPECT_FALSE(lock.Lock());
  EXPECT_FALSE(lock.Unlock());
  EXPECT_TRUE(lock.Close());
  ASSERT_EQ(0, symlink((home_.base() + "/elsewhere").c_str(), path_.c_str()));
  // The link now has a real target, so Open fails because the log is a link and not because the
  // file is missing.
  WriteFile(home_.base() + "/elsewhere", "");
  EXPECT_FALSE(lock.Open(path_));
}

TEST_F(LogFileLockTest, TheLockFileTakesTheLogsOwnerAndModeAndIsNeverFollowed) {
  const std::string lockPath = folder_ + "/.NEV.log.lock";
  EXPECT_EQ(lockPath, tarvo::LogLockFilePath(path_));
  WriteFile(path_, "");
  // 0640 differs from the default 0644, so a lock file made without copying the log's mode would
  // be noticed.
  ASSERT_EQ(0, chmod(path_.c_str(), 0640));
  ASSERT_EQ(0, chown(path_.c_str(), home_.uid(), home_.gid()));
  const std::string outside = home_.base() + "/outside";
  WriteFile(outside, "keep");

  enum class Before { kNothing, kLinkOutside, kGarbage, kShortFile };
  for (const Before before :
       {Before::kNothing, Before::kLinkOutside, Before::kGarbage, Before::kShortFile}) {
    std::filesystem::remove(lockPath);
    if (before == Before::kLinkOutside) {
      ASSERT_EQ(0, symlink(outside.c_str(), lockPath.c_str()));
    }
    // The garbage has the right size but the wrong magic, the short file the right magic but only
    // 8 of 64 bytes. Each fails a different part of the lock file check and must be replaced.
    if (before == Before::kGarbage) WriteFile(lockPath, std::string(64, 'x'));
    if (before == Before::kShortFile) WriteFile(lockPath, "ZOVLOCK1");
    tarvo::LogFileLock lock;
    ASSERT_TRUE(lock.Open(path_)) << static_cast<int>(before);
    EXPECT_TRUE(lock.Lock());
    EXPECT_TRUE(lock.Unlock());
    const struct stat status = LinkStatus(lockPath);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(0640u, status.st_mode & 07777);
    EXPECT_EQ(home_.uid(), status.st_uid);
    EXPECT_EQ(64, status.st_size);
  }
  // The link at the lock path was removed, not written through.
  EXPECT_EQ("keep", ReadFile(outside));

  // A lock file in use is shared, never replaced: a second lock waits for the first.
  tarvo::LogFileLock first;
  tarvo::LogFileLock second(kShortLimitMicros);
  ASSERT_TRUE(first.Open(path_));
  ASSERT_TRUE(second.Open(path_));
  ASSERT_TRUE(first.Lock());
  // The word records the thread and not the LogFileLock object, so `second` works on threads of
  // its own to count as another owner.
  std::thread([&second] { EXPECT_FALSE(second.Lock()); }).join();
  EXPECT_TRUE(first.Unlock());
  std::thread([&second] {
    // `second` has timed out before and would not wait now, but the unlock set the word back to 0,
    // so its first attempt succeeds.
    EXPECT_TRUE(second.Lock());
    EXPECT_TRUE(second.Unlock());
  }).join();
}

TEST_F(LogFileLockTest, ThreadsOfOneProcessKeepEveryLineWholeUnderRotation) {
  constexpr int kWriters = 8;
  constexpr int kRecords = 200;
  KeepRotatedCopies();
  clock_.SetStep(1000);  // every record is far enough from the last size check
  tarvo::LogTargetDefault target(kList, clock_);
  target.SetRotationLimitForTesting(kRotationLimit);
  ASSERT_TRUE(target.SetLogFile("NEV.log", folder_.c_str()));
  ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target));
  WriteFromThreads(0, kWriters, kRecords);
  // The target is a local object and has to leave the process-wide registry before it is
  // destroyed.
  tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target);

  ExpectEveryRecordOnceInOrder(kWriters, kRecords);
}

// Four processes with four threads each: the parent runs writers 0 to 3, the children 4 to 7, 8 to
// 11 and 12 to 15. All targets are given one clock, because times are compared across writers.
TEST_F(LogFileLockTest, SixteenWritersInThreadsAndProcessesKeepEveryLineWholeUnderRotation) {
  constexpr int kChildren = 3;
  constexpr int kThreadsEach = 4;
  constexpr int kRecords = 150;
  KeepRotatedCopies();
  log_test::SharedFakeLogClock shared;
  shared.clock().SetStep(1000);
  int go[2];
  ASSERT_EQ(0, pipe(go));
  std::vector<pid_t> children;
  for (int child = 0; child < kChildren; ++child) {
    // The children are forked before the parent registers its target or starts threads, so each
    // child's registry receives only the target it adds itself.
    const pid_t pid = fork();
    ASSERT_NE(-1, pid);
    if (pid == 0) {
      // The pipe is a starting gate that opens at end of file. That comes only when every write
      // end is closed, so a child must drop its inherited copy or it would wait for itself.
      close(go[1]);
      tarvo::LogTargetDefault target(kList, shared.clock());
      target.SetRotationLimitForTesting(kRotationLimit);
      if (!target.SetLogFile("NEV.log", folder_.c_str()) ||
          !tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target)) {
        // Exit code 2 means set-up failed and 3 that the gate did not end in end of file; the
        // parent prints the wait status.
        _exit(2);
      }
      char byte = 0;
      if (read(go[0], &byte, 1) != 0) _exit(3);
      WriteFromThreads((child + 1) * kThreadsEach, kThreadsEach, kRecords);
      tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target);
      _exit(0);
    }
    children.push_back(pid);
  }
  close(go[0]);
  tarvo::LogTargetDefault target(kList, shared.clock());
  target.SetRotationLimitForTesting(kRotationLimit);
  ASSERT_TRUE(target.SetLogFile("NEV.log", folder_.c_str()));
  ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target));
  close(go[1]);  // every writer starts now
  WriteFromThreads(0, kThreadsEach, kRecords);
  tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target);
  // Every child must have finished before the files are read, or records still being written would
  // count as lost.
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  ExpectEveryRecordOnceInOrder((kChildren + 1) * kThreadsEach, kRecords);
}

}  // namespace
