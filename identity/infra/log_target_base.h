#ifndef IDENTITY_INFRA_LOG_TARGET_BASE_H_
#define IDENTITY_INFRA_LOG_TARGET_BASE_H_

#include <cstdarg>
#include <cstdint>
#include <string>

#include "identity/infra/log_level.h"
#include "platform/files/scoped_fd.h"

namespace zelvo::kor::internal {

// Where the identity library's records go. The LoggingCore files each target under its name
// and owns it from then on. A target with a file keeps it in the user's Logs folder unless told
// otherwise.
// Thread safety: Write and WriteIdentifiers from any thread (each target serialises its own
// writes); SetLogLevel, SetLogFile, Start and Stop belong to set-up and tear-down.
class LogTargetBase {
 public:
  explicit LogTargetBase(std::string name) : name_(std::move(name)) {}
  virtual ~LogTargetBase() = default;
  LogTargetBase(const LogTargetBase&) = delete;
  LogTargetBase& operator=(const LogTargetBase&) = delete;

  // Opens `file` on the target's path for appending.
  virtual bool Open(ScopedFd& file) = 0;
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  // The identifier record; it passes no level threshold.
  virtual bool WriteIdentifiers(const std::string& sessionId, const std::string& codecId,
                                const std::string& deviceId, const std::string& osUserId,
                                const std::string& extraValue) = 0;
  // One record; `reserved` travels with it and is not written. `timestampMillis` 0 means now.
  virtual bool Write(LogLevel level, const std::string& sessionId, const std::string& product,
                     const std::string& component, const std::string& subComponent,
                     const std::string& errorId, const std::string& reserved, const char* format,
                     va_list args, uint64_t timestampMillis) = 0;

  // Names the file (a bare name; empty keeps the current one) in `folder`, or in the user's
  // Logs folder when `folder` is empty, and creates it. False, and the target disabled, when
  // the name or the folder is unusable or the file cannot be opened.
  bool SetLogFile(const std::string& fileName, const std::string& folder);
  // Sets the threshold, then lets the application's log-control file (when `appId` is given
  // and the file parses) or else the level markers of the Logs folder lower it.
  void SetLogLevel(LogLevel level, const std::string& appId);

  const std::string& GetName() const { return name_; }
  LogLevel GetLogLevel() const { return level_; }
  int64_t GetRotationInterval() const { return rotationIntervalSeconds_; }
  const std::string& GetLogPath() const { return path_; }

 protected:
  std::string name_;
  std::string separator_ = " ";
  std::string fileName_ = "KORClientDefault.log";
  std::string path_;  // folder, "/" and file name
  LogLevel level_ = kLogLevelInfo;
  int64_t rotationIntervalSeconds_ = 1800;
  ScopedFd file_;
  bool enabled_ = true;
  bool started_ = false;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_LOG_TARGET_BASE_H_
