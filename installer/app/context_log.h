#ifndef INSTALLER_APP_CONTEXT_LOG_H_
#define INSTALLER_APP_CONTEXT_LOG_H_

#include "installer/log/installer_log.h"

// A line of the application context with a tag ("InitError", "StartWFError"), through the
// installer's log entry.
template <typename... Args>
void LogContextTagged(tarvo::LogLevel level, const char* tag, const char* format, Args... args) {
  if (InstallerLogHook.function != nullptr) {
    InstallerLogHook.function(level, InstallerLogHook.module, "ApplicationContext", "", tag, format,
                              args...);
  }
}

#endif  // INSTALLER_APP_CONTEXT_LOG_H_
