/*
 * Settles which file a log target writes to and which level threshold it applies. SetLogFile
 * builds the path and tries the derived class's Open on it; the outcome becomes enabled_.
 * SetLogLevel looks the markers up under the current fileName_, so a later name change does not
 * look them up again.
 */
#include "identity/infra/log_target_base.h"

#include <algorithm>

#include "foundation/logging/log_folders.h"
#include "identity/infra/file_utils.h"
#include "identity/infra/log_control.h"
#include "identity/infra/platform_facts.h"

namespace zelvo::kor::internal {

bool LogTargetBase::SetLogFile(const std::string& fileName, const std::string& folder) {
  if (!fileName.empty() && !IsBareFileName(fileName)) {
    enabled_ = false;
    return false;
  }
  std::string path = folder;
  if (path.empty()) {
    // The Logs folder is made, as the console user, when it is missing.
    if (GetUserLogsFolder(path) != 0) {
      enabled_ = false;
      return false;
    }
  }
  if (!AppendPathComponent(path, fileName.empty() ? fileName_ : fileName)) {
    enabled_ = false;
    return false;
  }
  file_.Reset();
  path_ = path;
  GetFileNameFromPath(path_, fileName_);
  if (started_) {
    enabled_ = Open(file_);
  } else {
    // Before Start the file is opened just to create it and prove the path usable; probe closes it
    // again on leaving the block.
    ScopedFd probe;
    enabled_ = Open(probe);
  }
  return enabled_;
}

void LogTargetBase::SetLogLevel(LogLevel level, const std::string& appId) {
  level_ = level;
  std::string logs;
  if (GetUserLogsFolder(logs) != 0) return;
  LogControl control;
  if (!appId.empty() && LoadLogControl(logs, appId, control) == LogControlRead::kRead) {
    // The control file can shorten the interval but not lengthen it: 600000 ms gives 600 s, while
    // 86400000 ms leaves 1800 s.
    rotationIntervalSeconds_ = std::min<int64_t>(
        rotationIntervalSeconds_, static_cast<int64_t>(control.GetUploadInterval() / 1000));
    level_ = control.GetLevel();
    return;
  }
  // No usable control file: the markers decide.
  level_ = tarvo::LevelAfterMarkers(level_, logs, fileName_);
}

}  // namespace zelvo::kor::internal
