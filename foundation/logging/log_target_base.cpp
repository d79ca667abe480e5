/*
 * Keeps the settings that targets share (threshold, file name, path, enabled flag) and a user
 * count under its own mutex. SetLogFile proves a path by calling the virtual Open, so a derived
 * class decides what a usable file is. Set the file before the level, because marker files are
 * looked up by the current file name.
 */
#include "foundation/logging/log_target_base.h"

#include <utility>

#include "foundation/files/file_utils.h"
#include "foundation/logging/log_folders.h"

namespace tarvo {

LogTargetBase::LogTargetBase(std::string targetListName)
    : targetListName_(std::move(targetListName)) {}

bool LogTargetBase::Open(LogStream&) {
  return false;
}

void LogTargetBase::WriteHeader(LogLevel, const LogNames&, const LogFileHeader*, bool) {}

void LogTargetBase::SetLogLevel(LogLevel level) {
  threshold_ = level;
  std::string logs;
  if (!GetUserLogsFolder(logs)) return;
  threshold_ = LevelAfterMarkers(level, logs, fileName_);
}

bool LogTargetBase::SetLogFile(const char* fileName, const char* folder) {
  const std::string name = fileName != nullptr && *fileName != '\0' ? fileName : fileName_;
  // Only a bare name: a "/" could lead the file anywhere.
  if (name.find('/') != std::string::npos) {
    enabled_ = false;
    return false;
  }
  std::string path;
  if (folder != nullptr && *folder != '\0') {
    path = folder;
  } else if (!GetDefaultLogFolder(path)) {
    enabled_ = false;
    return false;
  }
  if (!FileUtils::AppendPathComponent(path, name)) {
    enabled_ = false;
    return false;
  }
  // Stored before Open, which takes no path of its own. Until Start has run, the descriptor goes
  // into a local stream and closes again with it.
  logPath_ = path;
  fileName_ = name;
  if (started_) {
    enabled_ = Open(stream_);
  } else {
    LogStream probe;
    enabled_ = Open(probe);
  }
  return enabled_;
}

void LogTargetBase::AddUser() {
  std::lock_guard<std::mutex> lock(userMutex_);
  ++userCount_;
}

void LogTargetBase::RemoveUser() {
  std::lock_guard<std::mutex> lock(userMutex_);
  if (userCount_ > 0) --userCount_;
}

int LogTargetBase::GetUserCount() const {
  std::lock_guard<std::mutex> lock(userMutex_);
  return userCount_;
}

}  // namespace tarvo
