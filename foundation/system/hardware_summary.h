#ifndef FOUNDATION_SYSTEM_HARDWARE_SUMMARY_H_
#define FOUNDATION_SYSTEM_HARDWARE_SUMMARY_H_

#include <string>

#include "foundation/system/nev_utils_log.h"

namespace tarvo {
class Logger;
}

// The hardware summary: the operating-system and hardware facts as one compact JSON object
// (every leaf a string), which the compatibility check hands to the catalogue's script. A copy
// is left as "hardwareConfig.json" in the console user's Logs/Orvane/ZOV folder, and a file
// "HWCheckMarker.trace" there replaces the measurement with its own text.
// Thread safety: no state; any thread. Two calls at once each replace the copy atomically.
class HardwareUtils {
 public:
  // True after a measurement (also when single queries failed) or after the marker was read;
  // the summary is then set. False only when something outside the measurement broke; the
  // summary keeps its text then. Lines go to `logger` (sub-tag "HardwareUtils"), except the
  // marker notice, which goes to the installer's log entry.
  static bool FetchHardwareSummary(std::string& summary, tarvo::Logger* logger,
                                   const InstallerLogEntry& installerLog = {});
};

#endif  // FOUNDATION_SYSTEM_HARDWARE_SUMMARY_H_
