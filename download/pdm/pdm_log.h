#ifndef DOWNLOAD_PDM_PDM_LOG_H_
#define DOWNLOAD_PDM_PDM_LOG_H_

#include <mutex>
#include <string>

#include "foundation/logging/logger.h"

namespace zelvo::PackageDownloadManager {

// The one logger every class of the package download manager writes through; lines are
// dropped while none is set. A client sets it before it creates a manager.
class PdmLoggerHolder {
 public:
  static PdmLoggerHolder& instance();
  void set(tarvo::Logger* logger, const std::string& name);
  // Writes one line; `component` may be empty.
  void write(tarvo::LogLevel level, const char* component, const char* format, va_list args)
      TARVO_PRINTF(4, 0);

 private:
  PdmLoggerHolder() = default;
  std::mutex mutex_;
  tarvo::Logger* logger_ = nullptr;
  std::string name_;
};

void PdmTrace(const char* format, ...) TARVO_PRINTF(1, 2);
void PdmDebug(const char* format, ...) TARVO_PRINTF(1, 2);
void PdmInfo(const char* format, ...) TARVO_PRINTF(1, 2);
void PdmWarn(const char* component, const char* format, ...) TARVO_PRINTF(2, 3);
void PdmError(const char* component, const char* format, ...) TARVO_PRINTF(2, 3);

}  // namespace zelvo::PackageDownloadManager

#endif  // DOWNLOAD_PDM_PDM_LOG_H_
