#ifndef FOUNDATION_LOGGING_LOG_TEST_SUPPORT_H_
#define FOUNDATION_LOGGING_LOG_TEST_SUPPORT_H_

// Fixtures of the log-file tests: a temporary system root and console user's home, fake
// clocks and file helpers. Test code only.

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/logging/log_clock.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/test_host.h"

namespace log_test {

// 2026-12-14 23:50:22 UTC.
inline constexpr int64_t kSomeTime = 1797292222;

using file_test::LinkStatus;
using file_test::ReadFile;
using file_test::WriteFile;

// Wall time moves only when told. It may live in memory shared with forked writers, which then
// all read one clock.
class FakeLogClock : public tarvo::LogClock {
 public:
  explicit FakeLogClock(int64_t seconds = kSomeTime) : seconds_(seconds) {}
  tarvo::LogTime Now() override { return {seconds_.fetch_add(step_.load()), micros_.load()}; }
  void Set(int64_t seconds, int32_t micros = 0) {
    seconds_ = seconds;
    micros_ = micros;
  }
  void Advance(int64_t seconds) { seconds_ += seconds; }
  // Every reading of the wall clock moves it on by `seconds` after it is read.
  void SetStep(int64_t seconds) { step_ = seconds; }

 private:
  std::atomic<int64_t> seconds_;
  std::atomic<int64_t> step_{0};
  std::atomic<int32_t> micros_{0};
};

// A FakeLogClock in memory shared with the processes forked after it is made, so that
// writers in several processes read one clock.
class SharedFakeLogClock {
 public:
  SharedFakeLogClock() {
    void* memory = mmap(nullptr, sizeof(FakeLogClock), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) std::abort();
    clock_ = new (memory) FakeLogClock();
  }
  ~SharedFakeLogClock() {
    clock_->~FakeLogClock();
    munmap(clock_, sizeof(FakeLogClock));
  }
  SharedFakeLogClock(const SharedFakeLogClock&) = delete;
  SharedFakeLogClock& operator=(const SharedFakeLogClock&) = delete;

  FakeLogClock& clock() { return *clock_; }

 private:
  FakeLogClock* clock_ = nullptr;
};

// The test host, as root with the home given to another user, and the time zone fixed to UTC.
class LogHome : public file_test::ScopedTestHost {
 public:
  LogHome() : ScopedTestHost(HomeOwner::kOtherUserWhenRoot) {
    setenv("TZ", "UTC", 1);
    tzset();
  }

  const std::string& base() const { return folder().path(); }
  std::string userLogs() const { return home() + "/Library/Logs"; }
  std::string defaultFolder() const { return userLogs() + "/Orvane/ZOV"; }
};

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream text(ReadFile(path));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// The names in a folder, sorted, without hidden ones such as a log's lock file.
inline std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name[0] != '.') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace log_test

#endif  // FOUNDATION_LOGGING_LOG_TEST_SUPPORT_H_
