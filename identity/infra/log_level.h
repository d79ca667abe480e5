#ifndef IDENTITY_INFRA_LOG_LEVEL_H_
#define IDENTITY_INFRA_LOG_LEVEL_H_

#include <cstdint>

namespace zelvo::kor::internal {

// The identity library's log levels. A target writes a record whose level is at or above its
// threshold; ALL and NONE are thresholds only.
using LogLevel = int32_t;

inline constexpr LogLevel kLogLevelAll = 0;
inline constexpr LogLevel kLogLevelTrace = 10;
inline constexpr LogLevel kLogLevelDebug = 20;
inline constexpr LogLevel kLogLevelInfo = 30;
inline constexpr LogLevel kLogLevelWarn = 40;
inline constexpr LogLevel kLogLevelError = 50;
inline constexpr LogLevel kLogLevelFatal = 60;
inline constexpr LogLevel kLogLevelNone = 70;

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_LOG_LEVEL_H_
