/*
 * Maps the exact threshold values to their printed names; a value between two steps, such as 25,
 * takes the default and prints "ALL".
 */
#include "foundation/logging/log_level.h"

namespace tarvo {

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case kLogLevelTrace: return "TRACE";
    case kLogLevelDebug: return "DEBUG";
    case kLogLevelInfo: return "INFO";
    case kLogLevelWarn: return "WARN";
    case kLogLevelError: return "ERROR";
    case kLogLevelFatal: return "FATAL";
    case kLogLevelNone: return "NONE";
    default: return "ALL";
  }
}

}  // namespace tarvo
