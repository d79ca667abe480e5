/*
 * Turns printf-style log calls into records for the shared LoggingCore. The variadic methods wrap
 * their arguments in a va_list and pass it to LogV, which adds a copy of the current texts and
 * dispatches under the logger's target-list name. LogIdentifiers takes the same copy but has a
 * dispatch call of its own. The setters and the copy share mutex_, so texts can change while other
 * threads log.
 */
#include "identity/infra/logger.h"

#include "identity/infra/logging_core.h"

namespace zelvo::kor::internal {
namespace {

// Constructing a std::string from a null pointer is undefined behaviour, so texts that may be null
// pass through here first.
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

Logger::Logger(const char* targetListName)
    : core_(LoggingCore::GetInstance()), targetListName_(OrEmpty(targetListName)) {}

Logger::~Logger() = default;

// The member pointer lets the four setters share one null check and one lock. An empty string is
// accepted and clears the text.
bool Logger::Replace(std::string Texts::*field, const char* text) {
  if (text == nullptr) return false;
  const std::lock_guard lock(mutex_);
  texts_.*field = text;
  return true;
}

bool Logger::SetSessionId(const char* text) { return Replace(&Texts::sessionId, text); }
bool Logger::SetProduct(const char* text) { return Replace(&Texts::product, text); }
bool Logger::SetComponent(const char* text) { return Replace(&Texts::component, text); }
bool Logger::SetSubComponent(const char* text) { return Replace(&Texts::subComponent, text); }

// The lock ends with the copy, so a slow target does not hold up a setter during dispatch.
Logger::Texts Logger::Snapshot() const {
  const std::lock_guard lock(mutex_);
  return texts_;
}

void Logger::Trace(const char* format, ...) {
  // The check comes before va_start, so the early return leaves no va_list without its va_end.
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  LogV(kLogLevelTrace, "", "", format, args);
  va_end(args);
}

void Logger::Debug(const char* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  LogV(kLogLevelDebug, "", "", format, args);
  va_end(args);
}

void Logger::Info(const char* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  LogV(kLogLevelInfo, "", "", format, args);
  va_end(args);
}

void Logger::Warn(const char* errorId, const char* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  LogV(kLogLevelWarn, OrEmpty(errorId), "", format, args);
  va_end(args);
}

void Logger::Error(const char* errorId, const char* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  LogV(kLogLevelError, OrEmpty(errorId), "", format, args);
  va_end(args);
}

void Logger::Fatal(const char* errorId, const char* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  LogV(kLogLevelFatal, OrEmpty(errorId), "", format, args);
  va_end(args);
}

void Logger::Log(LogLevel level, const char* errorId, const char* reserved, const char* format,
                 ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  LogV(level, OrEmpty(errorId), OrEmpty(reserved), format, args);
  va_end(args);
}

void Logger::LogIdentifiers(const char* codecId, const char* deviceId, const char* osUserId,
                            const char* extraValue) {
  const Texts texts = Snapshot();
  core_->DispatchIdentifiers(targetListName_.c_str(), texts.sessionId, OrEmpty(codecId),
                             OrEmpty(deviceId), OrEmpty(osUserId), OrEmpty(extraValue));
}

void Logger::LogV(LogLevel level, const char* errorId, const char* reserved, const char* format,
                  va_list args) {
  // Checked here as well because LogV is public and can be called directly with a va_list.
  if (format == nullptr) return;
  const Texts texts = Snapshot();
  core_->Dispatch(targetListName_.c_str(), level, texts.sessionId, texts.product,
                  texts.component, texts.subComponent, OrEmpty(errorId), OrEmpty(reserved),
                  format, args);
}

}  // namespace zelvo::kor::internal
