#include "foundation/logging/log_file_lock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/logging/log_target_default.h"
#include "foundation/logging/log_test_support.h"
#include "foundation/logging/logger.h"

namespace {

using log_test::ReadLines;

// A child process that holds an exclusive flock on a file until told to let go.
class ForeignHolder {
 public:
  explicit ForeignHolder(const std::string& path) {
    if (pipe(ready_) != 0 || pipe(release_) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(path.c_str(), O_RDONLY);
      char byte = 0;
      if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready_[1], "r", 1) != 1) _exit(1);
      _exit(read(release_[0], &byte, 1) == 1 ? 0 : 1);
    }
    char byte = 0;
    EXPECT_EQ(1, read(ready_[0], &byte, 1));
  }
  ~ForeignHolder() { Release(); }

  void Release() {
    if (pid_ <= 0) return;
    EXPECT_EQ(1, write(release_[1], "x", 1));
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

constexpr const char* kList = "LockWriters";
constexpr uint64_t kRotationLimit = 8 * 1024;

// What writer `writer` pads its records with: a torn or mixed line cannot match it.
std::string Padding(int writer) { return std::string(60, static_cast<char>('a' + writer % 26)); }

// "12/14/26 23:50:22:007" as "261214235022007", which sorts by time.
std::string TimeKey(const std::string& line) {
  if (line.size() < 21) return "";
  const std::string t = line.substr(0, 21);
  return t.substr(6, 2) + t.substr(0, 2) + t.substr(3, 2) + t.substr(9, 2) + t.substr(12, 2) +
         t.substr(15, 2) + t.substr(18, 3);
}

class LogFileLockTest : public ::testing::Test {
 protected:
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
      if (name.rfind("NEV ", 0) == 0) files.push_back(folder_ + "/" + name);
    }
    EXPECT_GE(files.size(), 3u) << "the writers should have rotated the log";
    files.push_back(path_);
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
        ASSERT_EQ(3, std::sscanf(message.c_str(), "w%d r%d %127s", &writer, &index, padding))
            << line;
        ASSERT_TRUE(writer >= 0 && writer < writers) << line;
        ASSERT_EQ(Padding(writer), padding) << line;
        ASSERT_EQ(next[static_cast<size_t>(writer)]++, index) << file << ": " << line;
      }
    }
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

TEST_F(LogFileLockTest, AHeldLockDropsRecordsAfterABoundedWait) {
  tarvo::LogTargetDefault target("LockTest", clock_);
  target.SetLockWaitLimit(3'000'000);
  ASSERT_TRUE(target.SetLogFile("NEV.log", folder_.c_str()));
  ASSERT_TRUE(target.Start());
  {
    ForeignHolder holder(path_);
    Log(target, "dropped after waiting");
    EXPECT_GE(clock_.slept(), 3'000'000);
    EXPECT_LT(clock_.slept(), 3'100'000);
    const int64_t waited = clock_.slept();
    Log(target, "dropped at once");
    EXPECT_EQ(waited, clock_.slept());
  }
  Log(target, "written");
  {
    ForeignHolder holder(path_);
    const int64_t before = clock_.slept();
    Log(target, "dropped after waiting again");
    EXPECT_GE(clock_.slept() - before, 3'000'000);
  }
  const std::vector<std::string> lines = ReadLines(path_);
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find(" | written"));
}

TEST_F(LogFileLockTest, AHolderThatDiesReleasesIt) {
  log_test::WriteFile(path_, "");
  const pid_t pid = fork();
  ASSERT_NE(-1, pid);
  if (pid == 0) {
    tarvo::LogFileLock lock(tarvo::SystemLogClock());
    _exit(lock.Open(path_) && lock.Lock() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_EQ(0, WEXITSTATUS(status));
  tarvo::LogFileLock lock(clock_);
  ASSERT_TRUE(lock.Open(path_));
  EXPECT_TRUE(lock.Lock());
  EXPECT_EQ(0, clock_.slept());
  EXPECT_TRUE(lock.Unlock());
  EXPECT_TRUE(lock.Close());
}

TEST_F(LogFileLockTest, AnUnopenedLockRefusesEverything) {
  tarvo::LogFileLock lock(clock_);
  EXPECT_FALSE(lock.Open(path_));  // no file yet
  EXPECT_FALSE(lock.Lock());
  EXPECT_FALSE(lock.Unlock());
  EXPECT_TRUE(lock.Close());
  ASSERT_EQ(0, symlink((home_.base() + "/elsewhere").c_str(), path_.c_str()));
  log_test::WriteFile(home_.base() + "/elsewhere", "");
  EXPECT_FALSE(lock.Open(path_));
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
  tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target);

  ExpectEveryRecordOnceInOrder(kWriters, kRecords);
}

}  // namespace
