#include "foundation/system/nev_utils_log.h"

#include <cstdarg>
#include <string>

#include "foundation/text/format_text.h"

void LogToInstaller(const InstallerLogEntry& entry, tarvo::LogLevel level, const char* category,
                    const char* format, ...) {
  if (entry.function == nullptr) return;
  va_list args;
  va_start(args, format);
  const std::string text = FormatText(format, args);
  va_end(args);
  // A variadic entry cannot take our argument list, so it gets the finished text.
  entry.function(level, entry.module != nullptr ? entry.module : "", category, "", "", "%s",
                 text.c_str());
}
