#include "installer/log/installer_log.h"

#include <cstdarg>
#include <mutex>
#include <shared_mutex>

#include "foundation/logging/logger.h"

namespace {

// Log calls share the lock; replacing the logger takes it alone, so a logger is never deleted
// under a call that still writes through it.
struct LoggerSlot {
  std::shared_mutex mutex;
  tarvo::Logger* logger = nullptr;
};

LoggerSlot& Slot() {
  static LoggerSlot slot;
  return slot;
}

}  // namespace

int InstallerLogCallback(int level, const char* module, const char* category, const char*,
                         const char* tag, const char* format, ...) {
  LoggerSlot& slot = Slot();
  std::shared_lock lock(slot.mutex);
  if (slot.logger == nullptr || format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  // The names are set and the record written in one step, so it carries its caller's category
  // even while other threads log through the same logger.
  slot.logger->LogVAs(module, category, level, tag, module, format, args);
  va_end(args);
  return 0;
}

void SetInstallerLogger(tarvo::Logger* logger) {
  LoggerSlot& slot = Slot();
  std::unique_lock lock(slot.mutex);
  slot.logger = logger;
}
