#ifndef FOUNDATION_LOGGING_LOG_FILE_HEADER_H_
#define FOUNDATION_LOGGING_LOG_FILE_HEADER_H_

#include "foundation/logging/log_target_base.h"

namespace tarvo {

// The header a file target starts with: 78 asterisks, the installed suite version when it can
// be read, bitness, locale, OS name and version, 78 asterisks.
LogFileHeader DefaultLogFileHeader();

// Applies an updating record to the stored header: a non-empty first or last line replaces
// the stored one, each entry replaces the stored entry of its key or is added.
void UpdateLogFileHeader(LogFileHeader& stored, const LogFileHeader& update);

}  // namespace tarvo

#endif  // FOUNDATION_LOGGING_LOG_FILE_HEADER_H_
