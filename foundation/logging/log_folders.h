#ifndef FOUNDATION_LOGGING_LOG_FOLDERS_H_
#define FOUNDATION_LOGGING_LOG_FOLDERS_H_

#include <string>

#include "foundation/logging/log_level.h"

namespace tarvo {

// The console user's Library/Logs folder, made by that user (mode 0700) when missing.
bool GetUserLogsFolder(std::string& folder);

// Orvane/ZOV in the user's Logs folder. When missing it is made with its folders on the way,
// which are given to the console user with the mode 0755.
bool GetDefaultLogFolder(std::string& folder);

// The threshold after the level markers in the user's Logs folder: "<log name>.trace" and
// "mqt.trace" lower it to TRACE, "<log name>.debug" and "mqt.debug" to DEBUG; the first marker
// that exists as a regular file decides, in that order. A marker never raises the level.
LogLevel LevelAfterMarkers(LogLevel level, const std::string& userLogsFolder,
                           const std::string& fileName);

}  // namespace tarvo

#endif  // FOUNDATION_LOGGING_LOG_FOLDERS_H_
