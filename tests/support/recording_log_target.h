#ifndef TESTS_SUPPORT_RECORDING_LOG_TARGET_H_
#define TESTS_SUPPORT_RECORDING_LOG_TARGET_H_

#include <mutex>
#include <string>
#include <vector>

#include "foundation/logging/log_target_base.h"

namespace testing_support {

// A log target that keeps every record in memory, for tests that check what was logged.
class RecordingLogTarget : public tarvo::LogTargetBase {
 public:
  struct Record {
    tarvo::LogLevel level;
    std::string prefix, role, module, component, tag, subTag, message;
  };

  explicit RecordingLogTarget(std::string targetListName, bool startResult = true)
      : LogTargetBase(std::move(targetListName)), startResult_(startResult) {}

  bool Start() override;
  bool Stop() override;
  void LogRecord(tarvo::LogLevel level, const tarvo::LogNames& names, const char* format,
                 va_list args, bool takeLock) override;

  std::vector<Record> Records() const;
  // True when some record's message contains `text`.
  bool Contains(const std::string& text) const;
  int starts() const;
  int stops() const;

 private:
  const bool startResult_;
  mutable std::mutex mutex_;
  std::vector<Record> records_;
  int starts_ = 0;
  int stops_ = 0;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_RECORDING_LOG_TARGET_H_
