#ifndef IDENTITY_INFRA_LOG_CONTROL_H_
#define IDENTITY_INFRA_LOG_CONTROL_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "identity/infra/log_level.h"

namespace Json {
class Value;
}

namespace zelvo::kor::internal {

// How verbosely an application's identity library logs and how it ships its finished logs:
// the JSON object "KORClient_<application id>.korlogcontrolconfig" in the user's Logs folder.
class LogControl {
 public:
  // Fills the record from the object: "level" (a level name, any case), "minFileUploadSize" and
  // "maxFileUploadSize" (KB), "uploadInterval" (ms), "uploadOnSessionStart", "uploadOnError".
  // Missing keys keep their values; an unknown level name gives INFO; the interval is held
  // between one minute and 30 days. Throws
  // Json::LogicError for a value of the wrong kind (a negative number, an object for a text).
  void Deserialize(const Json::Value& object);

  LogLevel GetLevel() const { return level_; }
  const std::string& GetLevelName() const { return levelName_; }
  uint64_t GetMinFileUploadSize() const { return minFileUploadSize_; }
  uint64_t GetMaxFileUploadSize() const { return maxFileUploadSize_; }
  uint64_t GetUploadInterval() const { return uploadInterval_; }
  bool GetUploadOnSessionStart() const { return uploadOnSessionStart_; }
  bool GetUploadOnError() const { return uploadOnError_; }

  // The file's JSON text of this record.
  std::string Serialize() const;

 private:
  LogLevel level_ = kLogLevelInfo;
  std::string levelName_ = "INFO";
  uint64_t minFileUploadSize_ = 0;
  uint64_t maxFileUploadSize_ = 1000;
  uint64_t uploadInterval_ = 86400000;
  bool uploadOnSessionStart_ = true;
  bool uploadOnError_ = true;
};

// The level of a name compared without regard to case; none for an unknown name.
std::optional<LogLevel> LogLevelFromName(const std::string& name);

// "KORClient_" + application id + ".korlogcontrolconfig".
std::string LogControlFileName(const std::string& appId);

// Reads the control file at `path` (up to its first 0xFF byte) as JSON: false when it is
// missing or does not parse. Link-safe, regular files only.
bool ReadLogControlJson(const std::string& path, Json::Value& value);

// What reading an application's control file gave.
enum class LogControlRead {
  kNone,     // no file, or text that is not JSON: the defaults hold
  kRead,     // the record was filled from the file
  kInvalid,  // a value of the wrong kind: the defaults hold
};

// Reads the control file of `appId` in `logsFolder` into `control`, which changes only when the
// whole file was read.
LogControlRead LoadLogControl(const std::string& logsFolder, const std::string& appId,
                              LogControl& control);

// Writes the record into the application's control file; nothing for an empty application id
// or when the Logs folder cannot be had.
void SaveLogControl(const std::string& appId, const std::shared_ptr<LogControl>& control);

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_LOG_CONTROL_H_
