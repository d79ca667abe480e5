#ifndef FOUNDATION_LOGGING_LOG_LEVEL_H_
#define FOUNDATION_LOGGING_LOG_LEVEL_H_

namespace tarvo {

// A plain integer: a record is written when its level is at or above a target's threshold.
using LogLevel = int;

inline constexpr LogLevel kLogLevelTrace = 10;
inline constexpr LogLevel kLogLevelDebug = 20;
inline constexpr LogLevel kLogLevelInfo = 30;
inline constexpr LogLevel kLogLevelWarn = 40;
inline constexpr LogLevel kLogLevelError = 50;
inline constexpr LogLevel kLogLevelFatal = 60;
inline constexpr LogLevel kLogLevelNone = 70;

// The name a log line prints for a level; any value off the scale prints "ALL".
const char* LogLevelName(LogLevel level);

}  // namespace tarvo

#endif  // FOUNDATION_LOGGING_LOG_LEVEL_H_
