#ifndef FOUNDATION_SYSTEM_NEV_UTILS_LOG_RECORDER_H_
#define FOUNDATION_SYSTEM_NEV_UTILS_LOG_RECORDER_H_

// An installer log entry that keeps its lines in memory, for tests. Test code only.

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/system/nev_utils_log.h"

namespace nev_test {

struct InstallerLine {
  int level;
  std::string module, category, tag, message;
};

inline std::vector<InstallerLine>& InstallerLines() {
  static std::vector<InstallerLine> lines;
  return lines;
}

inline int RecordInstallerLine(int level, const char* module, const char* category, const char*,
                               const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char message[1024];
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  InstallerLines().push_back({level, module, category, tag, message});
  return 0;
}

inline constexpr InstallerLogEntry kRecordingEntry{RecordInstallerLine, "NEVB"};

// The messages recorded so far, in order.
inline std::vector<std::string> InstallerMessages() {
  std::vector<std::string> messages;
  for (const InstallerLine& line : InstallerLines()) messages.push_back(line.message);
  return messages;
}

}  // namespace nev_test

#endif  // FOUNDATION_SYSTEM_NEV_UTILS_LOG_RECORDER_H_
