#ifndef FOUNDATION_LOGGING_LOG_ROTATION_H_
#define FOUNDATION_LOGGING_LOG_ROTATION_H_

#include <cstdint>
#include <string>

#include "foundation/logging/log_level.h"

namespace tarvo {

// The size at which a log of the given threshold is rotated: 50 MiB at TRACE, 20 MiB at
// DEBUG, 10 MiB otherwise.
uint64_t RotationSizeLimit(LogLevel threshold);

// True when "mqt.trace" in the log's folder holds exactly "keeplogs": copies are then kept.
bool KeepsRotatedLogs(const std::string& logFolder);

// "<folder>/NEV 2026-12-15 14-05-09.log" for "<folder>/NEV.log" and that stamp. A later
// attempt adds "_<attempt>" after the stamp, for a second rotation within the same second.
std::string RotatedCopyName(const std::string& logPath, const std::string& stamp, int attempt);

// Deletes the log's rotated copies but the newest `days` of them dated within the last `days`
// days, and every other file whose name begins with the log's name without its extension
// (also inside folders so named). Only regular files are deleted and no link is followed;
// the log itself and its lock file are always kept. Errors are ignored.
void PruneRotatedLogs(const std::string& logPath, int days, int64_t nowSeconds);

}  // namespace tarvo

#endif  // FOUNDATION_LOGGING_LOG_ROTATION_H_
