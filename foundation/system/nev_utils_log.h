#ifndef FOUNDATION_SYSTEM_NEV_UTILS_LOG_H_
#define FOUNDATION_SYSTEM_NEV_UTILS_LOG_H_

#include "foundation/logging/log_level.h"

// The installer's log entry, as the utility library sees it. The library sits below the
// installer and cannot name it, so installer code hands its entry in: the log function (level,
// module text, category, an ignored text, tag, format, arguments) and the module text that go
// with it. An entry without a function drops every line.
using InstallerLogFunction = int (*)(tarvo::LogLevel level, const char* module,
                                     const char* category, const char* ignored, const char* tag,
                                     const char* format, ...);

struct InstallerLogEntry {
  InstallerLogFunction function = nullptr;
  const char* module = "";
};

// Formats the line here and hands it to the entry with an empty tag. Any thread.
void LogToInstaller(const InstallerLogEntry& entry, tarvo::LogLevel level, const char* category,
                    const char* format, ...) __attribute__((format(printf, 4, 5)));

#endif  // FOUNDATION_SYSTEM_NEV_UTILS_LOG_H_
