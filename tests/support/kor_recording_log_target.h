/*
 * Collects the identity library's log calls as formatted text that a test can search. Write()
 * expands the printf-style arguments at once, because they are valid only during the call, and
 * stores the result as a Record. One mutex guards the records, the identifiers and the start
 * count, so logging threads and the test can use the target together.
 */
#ifndef TESTS_SUPPORT_KOR_RECORDING_LOG_TARGET_H_
#define TESTS_SUPPORT_KOR_RECORDING_LOG_TARGET_H_

// A log target of the identity library that keeps every record in memory, for tests that check
// what the library logged. Header only: its users link the identity library. Test code only.

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "identity/infra/log_target_base.h"
#include "identity/infra/logging_core.h"

namespace testing_support {

class KorRecordingLogTarget : public zelvo::kor::internal::LogTargetBase {
 public:
  struct Record {
    zelvo::kor::internal::LogLevel level = 0;
    std::string sessionId, product, component, subComponent, errorId, message;
  };

  // With startResult false, Start() reports failure, which lets a test see how the library deals
  // with a target that will not start.
  explicit KorRecordingLogTarget(std::string name = "KOR", bool startResult = true)
      : LogTargetBase(std::move(name)), startResult_(startResult) {}

  // A recording target filed under "KOR" in the process's logging core.
  static std::shared_ptr<KorRecordingLogTarget> Install() {
    auto target = std::make_shared<KorRecordingLogTarget>();
    zelvo::kor::internal::LoggingCore::GetInstance()->AddLogTarget(target);
    return target;
  }

  bool Open(ScopedFd&) override { return true; }
  bool Start() override {
    const std::lock_guard lock(mutex_);
    // Counted before the result is returned, so failed starts are included in starts().
    ++starts_;
    return startResult_;
  }
  bool Stop() override { return true; }
  bool WriteIdentifiers(const std::string& sessionId, const std::string& codecId,
                        const std::string& deviceId, const std::string& osUserId,
                        const std::string& extraValue) override {
    const std::lock_guard lock(mutex_);
    // One string per call, with the values in parameter order: "s", "c", "d", "u" and "x" give
    // "s|c|d|u|x".
    identifiers_.push_back(sessionId + "|" + codecId + "|" + deviceId + "|" + osUserId + "|" +
                           extraValue);
    return true;
  }
  bool Write(zelvo::kor::internal::LogLevel level, const std::string& sessionId,
             const std::string& product, const std::string& component,
             const std::string& subComponent, const std::string& errorId, const std::string&,
             const char* format, va_list args, uint64_t) override {
    std::string message;
    va_list copy;
    // Formatting runs twice, first to measure and then to write. Since vsnprintf uses up its
    // va_list, the measuring pass gets a copy and args stays fresh for the second.
    va_copy(copy, args);
    const int size = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // An empty text or a formatting error leaves the message empty, but the record is still
    // stored.
    if (size > 0) {
      // The extra character makes room for the terminator and is cut off again below. "code %d"
      // with 7 measures 6, grows to 7 and ends as the 6 characters "code 7".
      message.resize(static_cast<size_t>(size) + 1);
      vsnprintf(message.data(), message.size(), format, args);
      message.resize(static_cast<size_t>(size));
    }
    // Taken only after formatting, so threads wait for each other just for the append.
    const std::lock_guard lock(mutex_);
    records_.push_back({level, sessionId, product, component, subComponent, errorId, message});
    return true;
  }

  // Returns a copy, so the test can walk through it while other threads go on logging.
  std::vector<Record> Records() const {
    const std::lock_guard lock(mutex_);
    return records_;
  }
  std::vector<std::string> Identifiers() const {
    const std::lock_guard lock(mutex_);
    return identifiers_;
  }
  // True when some record's message contains `text`.
  bool Contains(const std::string& text) const {
    const std::lock_guard lock(mutex_);
    for (const Record& record : records_) {
      if (record.message.find(text) != std::string::npos) return true;
    }
    return false;
  }
  int starts() const {
    const std::lock_guard lock(mutex_);
    return starts_;
  }

 private:
  const bool startResult_;
  mutable std::mutex mutex_;
  std::vector<Record> records_;
  std::vector<std::string> identifiers_;
  int starts_ = 0;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_KOR_RECORDING_LOG_TARGET_H_
