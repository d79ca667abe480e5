#include "foundation/system/nev_utils_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void LogToInstaller(const InstallerLogEntry& entry, tarvo::LogLevel level, const char* category,
                    const char* format, ...) {
  if (entry.function == nullptr) return;
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  // A variadic entry cannot take our argument list, so it gets the finished text.
  entry.function(level, entry.module != nullptr ? entry.module : "", category, "", "", "%s",
                 text.c_str());
}
