/*
 * Keeps log records and counts of start and stop calls behind one mutex, so tests can read them
 * while other threads still log.
 */
#include "tests/support/recording_log_target.h"

#include "foundation/text/format_text.h"

namespace testing_support {
namespace {
// Names may be null, which std::string cannot be built from; they are stored as empty text.
std::string Text(const char* text) { return text != nullptr ? text : ""; }
}  // namespace

bool RecordingLogTarget::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted even when the configured result is a failure.
  ++starts_;
  return startResult_;
}

bool RecordingLogTarget::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++stops_;
  return true;
}

void RecordingLogTarget::LogRecord(tarvo::LogLevel level, const tarvo::LogNames& names,
                                   const char* format, va_list args, bool) {
  // Formatted at once, because the argument list is valid only during this call, and before
  // locking, to keep the lock short.
  const std::string message = FormatText(format, args);
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back({level, Text(names.prefix), Text(names.role), Text(names.module),
                      Text(names.component), Text(names.tag), Text(names.subTag), message});
}

std::vector<RecordingLogTarget::Record> RecordingLogTarget::Records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so the caller can walk it while new records arrive.
  return records_;
}

bool RecordingLogTarget::Contains(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& record : records_) {
    if (record.message.find(text) != std::string::npos) return true;
  }
  return false;
}

int RecordingLogTarget::starts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return starts_;
}

int RecordingLogTarget::stops() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stops_;
}

}  // namespace testing_support
