/*
 * Sends the package download manager's log lines to one process-wide logger. The printf-like
 * functions pack their arguments into a va_list and pass it to the holder, whose mutex covers both
 * the change of logger and each write. Once set(nullptr, ...) returns, no write is still using the
 * old logger.
 */
#include "download/pdm/pdm_log.h"

#include <cstdarg>

namespace zelvo::PackageDownloadManager {

PdmLoggerHolder& PdmLoggerHolder::instance() {
  static PdmLoggerHolder holder;
  return holder;
}

void PdmLoggerHolder::set(tarvo::Logger* logger, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  logger_ = logger;
  name_ = name;
}

void PdmLoggerHolder::write(tarvo::LogLevel level, const char* component, const char* format,
                            va_list args) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (logger_ == nullptr) return;
  logger_->LogVAs(name_.c_str(), component, level, "", "", format, args);
}

// Expands to several statements, so it has to be the whole body of a function. That function's
// last named parameter must be called format, because va_start refers to it.
#define PDM_FORWARD(level, component)                                       \
  va_list args;                                                             \
  va_start(args, format);                                                   \
  PdmLoggerHolder::instance().write(level, component, format, args);        \
  va_end(args)

void PdmTrace(const char* format, ...) { PDM_FORWARD(tarvo::kLogLevelTrace, ""); }
void PdmDebug(const char* format, ...) { PDM_FORWARD(tarvo::kLogLevelDebug, ""); }
void PdmInfo(const char* format, ...) { PDM_FORWARD(tarvo::kLogLevelInfo, ""); }
void PdmWarn(const char* component, const char* format, ...) {
  PDM_FORWARD(tarvo::kLogLevelWarn, component);
}
void PdmError(const char* component, const char* format, ...) {
  PDM_FORWARD(tarvo::kLogLevelError, component);
}

}  // namespace zelvo::PackageDownloadManager
