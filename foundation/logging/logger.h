#ifndef FOUNDATION_LOGGING_LOGGER_H_
#define FOUNDATION_LOGGING_LOGGER_H_

#include <cstdarg>
#include <mutex>
#include <string>

#include "foundation/logging/log_level.h"
#include "foundation/logging/log_target_registry.h"

#define TARVO_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))

namespace tarvo {

// The logging operations, in their fixed order. Holds no state.
class AbstractLogger {
 public:
  virtual ~AbstractLogger() = default;
  virtual void Trace(const char* format, ...) TARVO_PRINTF(2, 3) = 0;
  virtual void Debug(const char* format, ...) TARVO_PRINTF(2, 3) = 0;
  virtual void Info(const char* format, ...) TARVO_PRINTF(2, 3) = 0;
  virtual void Warn(const char* tag, const char* format, ...) TARVO_PRINTF(3, 4) = 0;
  virtual void Error(const char* tag, const char* format, ...) TARVO_PRINTF(3, 4) = 0;
  virtual void Fatal(const char* tag, const char* format, ...) TARVO_PRINTF(3, 4) = 0;
  virtual void Log(LogLevel level, const char* tag, const char* subTag, const char* format, ...)
      TARVO_PRINTF(5, 6) = 0;
  virtual void LogV(LogLevel level, const char* tag, const char* subTag, const char* format,
                    va_list args) TARVO_PRINTF(5, 0) = 0;
  virtual void TraceFor(const char* component, const char* format, ...) TARVO_PRINTF(3, 4) = 0;
  virtual void DebugFor(const char* component, const char* format, ...) TARVO_PRINTF(3, 4) = 0;
  virtual void InfoFor(const char* component, const char* format, ...) TARVO_PRINTF(3, 4) = 0;
  virtual void WarnFor(const char* component, const char* tag, const char* format, ...)
      TARVO_PRINTF(4, 5) = 0;
  virtual void ErrorFor(const char* component, const char* tag, const char* format, ...)
      TARVO_PRINTF(4, 5) = 0;
  virtual void FatalFor(const char* component, const char* tag, const char* format, ...)
      TARVO_PRINTF(4, 5) = 0;
};

// Front object of the logging library: names a target list in the process-wide registry and
// stamps four stored names on every record it hands to those targets.
// Thread safety: every operation may be called from any thread. The stored names are read and
// written under a lock, and each record carries a snapshot of them, so LogVAs can set the
// per-call module and component and log in one step without mixing names between threads.
class Logger : public AbstractLogger {
 public:
  Logger(const char* targetListName, const char* prefixName, const char* roleName,
         const char* moduleName, const char* componentName);
  explicit Logger(const char* targetListName);

  bool SetModuleName(const char* name);
  bool SetComponentName(const char* name);

  void Trace(const char* format, ...) override TARVO_PRINTF(2, 3);
  void Debug(const char* format, ...) override TARVO_PRINTF(2, 3);
  void Info(const char* format, ...) override TARVO_PRINTF(2, 3);
  void Warn(const char* tag, const char* format, ...) override TARVO_PRINTF(3, 4);
  void Error(const char* tag, const char* format, ...) override TARVO_PRINTF(3, 4);
  void Fatal(const char* tag, const char* format, ...) override TARVO_PRINTF(3, 4);
  void Log(LogLevel level, const char* tag, const char* subTag, const char* format, ...) override
      TARVO_PRINTF(5, 6);
  void LogV(LogLevel level, const char* tag, const char* subTag, const char* format,
            va_list args) override TARVO_PRINTF(5, 0);
  void TraceFor(const char* component, const char* format, ...) override TARVO_PRINTF(3, 4);
  void DebugFor(const char* component, const char* format, ...) override TARVO_PRINTF(3, 4);
  void InfoFor(const char* component, const char* format, ...) override TARVO_PRINTF(3, 4);
  void WarnFor(const char* component, const char* tag, const char* format, ...) override
      TARVO_PRINTF(4, 5);
  void ErrorFor(const char* component, const char* tag, const char* format, ...) override
      TARVO_PRINTF(4, 5);
  void FatalFor(const char* component, const char* tag, const char* format, ...) override
      TARVO_PRINTF(4, 5);

  // Sets the stored module and component names (a null one is left as it is) and writes the
  // record with exactly those names, as one step.
  void LogVAs(const char* module, const char* component, LogLevel level, const char* tag,
              const char* subTag, const char* format, va_list args) TARVO_PRINTF(7, 0);

 private:
  struct StoredNames {
    std::string prefix, role, module, component;
  };

  StoredNames Snapshot() const;
  void Send(const StoredNames& stored, const char* component, LogLevel level, const char* tag,
            const char* subTag, const char* format, va_list args);
  void LogForV(const char* component, LogLevel level, const char* tag, const char* format,
               va_list args);

  LogTargetRegistry& registry_;
  const std::string targetListName_;
  mutable std::mutex namesMutex_;
  StoredNames names_;
};

// One record for a utility that takes an optional logger: empty tag, the utility's sub-tag;
// nothing at all without a logger.
void LogTo(Logger* logger, LogLevel level, const char* subTag, const char* format, ...)
    TARVO_PRINTF(4, 5);
void LogToV(Logger* logger, LogLevel level, const char* subTag, const char* format, va_list args)
    TARVO_PRINTF(4, 0);

}  // namespace tarvo

#endif  // FOUNDATION_LOGGING_LOGGER_H_
