#ifndef IDENTITY_INFRA_LOGGER_H_
#define IDENTITY_INFRA_LOGGER_H_

#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>

#include "identity/infra/log_level.h"

#define KOR_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))

namespace zelvo::kor::internal {

class LoggingCore;

// The level calls of the identity library's logger. Callers write "%s: " and their function
// name first; warn, error and fatal take an error id first (the library passes "").
class AbstractLogger {
 public:
  virtual ~AbstractLogger() = default;
  virtual void Trace(const char* format, ...) KOR_PRINTF_FORMAT(2, 3) = 0;
  virtual void Debug(const char* format, ...) KOR_PRINTF_FORMAT(2, 3) = 0;
  virtual void Info(const char* format, ...) KOR_PRINTF_FORMAT(2, 3) = 0;
  virtual void Warn(const char* errorId, const char* format, ...) KOR_PRINTF_FORMAT(3, 4) = 0;
  virtual void Error(const char* errorId, const char* format, ...) KOR_PRINTF_FORMAT(3, 4) = 0;
  virtual void Fatal(const char* errorId, const char* format, ...) KOR_PRINTF_FORMAT(3, 4) = 0;
  virtual void Log(LogLevel level, const char* errorId, const char* reserved, const char* format,
                   ...) KOR_PRINTF_FORMAT(5, 6) = 0;
  virtual void LogIdentifiers(const char* codecId, const char* deviceId, const char* osUserId,
                              const char* extraValue) = 0;
  virtual void LogV(LogLevel level, const char* errorId, const char* reserved, const char* format,
                    va_list args) = 0;
};

// Adds the session id, product, component and sub-component to each call and hands it to the
// LoggingCore's targets listed under its target-list name. It formats nothing itself.
// Thread safety: any thread. The texts may be replaced while other threads log: each record
// takes a copy under the logger's lock, so it carries one consistent set of texts.
class Logger : public AbstractLogger {
 public:
  explicit Logger(const char* targetListName);
  ~Logger() override;

  // False, and nothing changed, for a null text.
  bool SetSessionId(const char* text);
  bool SetProduct(const char* text);
  bool SetComponent(const char* text);
  bool SetSubComponent(const char* text);

  void Trace(const char* format, ...) override KOR_PRINTF_FORMAT(2, 3);
  void Debug(const char* format, ...) override KOR_PRINTF_FORMAT(2, 3);
  void Info(const char* format, ...) override KOR_PRINTF_FORMAT(2, 3);
  void Warn(const char* errorId, const char* format, ...) override KOR_PRINTF_FORMAT(3, 4);
  void Error(const char* errorId, const char* format, ...) override KOR_PRINTF_FORMAT(3, 4);
  void Fatal(const char* errorId, const char* format, ...) override KOR_PRINTF_FORMAT(3, 4);
  void Log(LogLevel level, const char* errorId, const char* reserved, const char* format, ...)
      override KOR_PRINTF_FORMAT(5, 6);
  void LogIdentifiers(const char* codecId, const char* deviceId, const char* osUserId,
                      const char* extraValue) override;
  void LogV(LogLevel level, const char* errorId, const char* reserved, const char* format,
            va_list args) override;

 private:
  struct Texts {
    std::string sessionId;
    std::string product;
    std::string component;
    std::string subComponent;
  };

  bool Replace(std::string Texts::*field, const char* text);
  Texts Snapshot() const;

  const std::shared_ptr<LoggingCore> core_;
  const std::string targetListName_;
  mutable std::mutex mutex_;
  Texts texts_;  // guarded by mutex_
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_LOGGER_H_
