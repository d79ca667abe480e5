#include "foundation/logging/log_file_lock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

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

class LogFileLockTest : public ::testing::Test {
 protected:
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

TEST_F(LogFileLockTest, ThreadsOfOneProcessWriteWholeLines) {
  tarvo::LogTargetDefault target("LockThreads", clock_);
  ASSERT_TRUE(target.SetLogFile("NEV.log", folder_.c_str()));
  ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target));
  constexpr int kThreads = 4;
  constexpr int kRecords = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      tarvo::Logger logger("LockThreads");
      const std::string padding(500, static_cast<char>('a' + t));
      for (int i = 0; i < kRecords; ++i) logger.Info("%d %s", t, padding.c_str());
    });
  }
  for (auto& thread : threads) thread.join();
  tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target);

  const std::vector<std::string> lines = ReadLines(path_);
  ASSERT_EQ(static_cast<size_t>(kThreads * kRecords), lines.size());
  for (const std::string& line : lines) {
    const size_t at = line.rfind(" | ");
    ASSERT_NE(std::string::npos, at);
    const int t = line[at + 3] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(std::to_string(t) + " " + std::string(500, static_cast<char>('a' + t)),
              line.substr(at + 3));
  }
}

}  // namespace
