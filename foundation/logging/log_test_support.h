#ifndef FOUNDATION_LOGGING_LOG_TEST_SUPPORT_H_
#define FOUNDATION_LOGGING_LOG_TEST_SUPPORT_H_

// Fixtures of the log-file tests: a temporary system root and console user's home, fake
// clocks and file helpers. Test code only.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/logging/log_clock.h"
#include "platform/session/console_user.h"
#include "platform/settings/platform_settings.h"

namespace log_test {

// 2026-12-14 23:50:22 UTC.
inline constexpr int64_t kSomeTime = 1797292222;

// A user that does not exist here; a root test gives the home folder to it, as a logged-in
// user's own home would be.
inline constexpr uid_t kUserUid = 12345;
inline constexpr gid_t kUserGid = 12345;

inline bool RunningAsRoot() {
  return geteuid() == 0;
}

// Wall time moves only when told; waiting advances a virtual monotonic clock without sleeping.
class FakeLogClock : public tarvo::LogClock {
 public:
  explicit FakeLogClock(int64_t seconds = kSomeTime) : seconds_(seconds) {}
  tarvo::LogTime Now() override { return {seconds_.load(), micros_.load()}; }
  int64_t MonotonicMicros() override { return monotonic_.load(); }
  void SleepMicros(int64_t micros) override {
    monotonic_ += micros;
    slept_ += micros;
  }
  void Set(int64_t seconds, int32_t micros = 0) {
    seconds_ = seconds;
    micros_ = micros;
  }
  void Advance(int64_t seconds) { seconds_ += seconds; }
  int64_t slept() const { return slept_.load(); }

 private:
  std::atomic<int64_t> seconds_;
  std::atomic<int32_t> micros_{0};
  std::atomic<int64_t> monotonic_{0};
  std::atomic<int64_t> slept_{0};
};

// A temporary folder holding the system root and the console user's home; installs both for
// the test's lifetime and fixes the time zone to UTC.
class LogHome {
 public:
  LogHome() {
    std::string pattern = "/tmp/zov-logs-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    base_ = pattern;
    chmod(base_.c_str(), 0755);
    root_ = base_ + "/root";
    home_ = base_ + "/home";
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(home_);
    platform::ConsoleUser user{getuid(), getgid(), "tester", home_};
    if (RunningAsRoot()) {
      user.uid = kUserUid;
      user.gid = kUserGid;
      if (chown(home_.c_str(), kUserUid, kUserGid) != 0) std::abort();
    }
    uid_ = user.uid;
    gid_ = user.gid;
    platform::PlatformSettings settings;
    settings.systemRoot = root_;
    platform::SetPlatformSettingsForTesting(settings);
    platform::SetConsoleUserForTesting(user);
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~LogHome() {
    platform::ResetConsoleUserForTesting();
    platform::ResetPlatformSettingsForTesting();
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
  LogHome(const LogHome&) = delete;
  LogHome& operator=(const LogHome&) = delete;

  const std::string& base() const { return base_; }
  const std::string& root() const { return root_; }
  const std::string& home() const { return home_; }
  std::string userLogs() const { return home_ + "/Library/Logs"; }
  std::string defaultFolder() const { return userLogs() + "/Orvane/ZOV"; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

 private:
  std::string base_, root_, home_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream text(ReadFile(path));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

inline struct stat LinkStatus(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status;
}

// The names in a folder, sorted.
inline std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace log_test

#endif  // FOUNDATION_LOGGING_LOG_TEST_SUPPORT_H_
