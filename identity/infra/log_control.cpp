/*
 * Keeps an application's log-control settings as a small JSON file and turns that file into a
 * LogControl record and back. LoadLogControl builds the path, reads and parses the text through
 * ReadLogControlJson, and lets Deserialize fill a scratch record that replaces the caller's one
 * only on success. SaveLogControl takes the opposite way through Serialize to the same file name,
 * so both directions must agree on the keys and on LogControlFileName.
 */
#include "identity/infra/log_control.h"

#include <json/json.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <utility>

#include "foundation/logging/log_file_access.h"
#include "identity/core/kor_lib_factory.h"
#include "identity/infra/file_utils.h"
#include "identity/infra/logger.h"
#include "identity/infra/platform_facts.h"

namespace zelvo::kor::internal {
namespace {

constexpr std::array<std::pair<const char*, LogLevel>, 8> kLevelNames = {{
    {"ALL", kLogLevelAll},
    {"TRACE", kLogLevelTrace},
    {"DEBUG", kLogLevelDebug},
    {"INFO", kLogLevelInfo},
    {"WARN", kLogLevelWarn},
    {"ERROR", kLogLevelError},
    {"FATAL", kLogLevelFatal},
    {"NONE", kLogLevelNone},
}};

// The upload interval's bounds: a round at every wake-up, or a deadline that overflows, would
// spin the upload thread.
constexpr uint64_t kMinUploadIntervalMs = 60 * 1000;
// The ull suffix makes the whole product 64-bit: 30 days are 2,592,000,000 ms, more than a 32-bit
// int can hold.
constexpr uint64_t kMaxUploadIntervalMs = 30ull * 24 * 60 * 60 * 1000;

// Far above the six keys of a control file.
constexpr size_t kMaxControlFileBytes = 64 * 1024;

// Changes ASCII letters only and does not depend on the locale; other bytes pass through as they
// are.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

std::optional<LogLevel> LogLevelFromName(const std::string& name) {
  const std::string upper = Upper(name);
  for (const auto& [levelName, level] : kLevelNames) {
    if (upper == levelName) return level;
  }
  return std::nullopt;
}

void LogControl::Deserialize(const Json::Value& object) {
  const std::string name = object.get("level", "").asString();
  const std::optional<LogLevel> level = LogLevelFromName(name);
  minFileUploadSize_ = object.get("minFileUploadSize", Json::UInt64(minFileUploadSize_)).asUInt64();
  maxFileUploadSize_ = object.get("maxFileUploadSize", Json::UInt64(maxFileUploadSize_)).asUInt64();
  // The conversion runs before the clamp, so a negative number throws instead of being raised to
  // the minimum. A value of 1000 becomes 60000.
  uploadInterval_ = std::clamp<uint64_t>(
      object.get("uploadInterval", Json::UInt64(uploadInterval_)).asUInt64(),
      kMinUploadIntervalMs, kMaxUploadIntervalMs);
  uploadOnSessionStart_ = object.get("uploadOnSessionStart", uploadOnSessionStart_).asBool();
  uploadOnError_ = object.get("uploadOnError", uploadOnError_).asBool();
  // Level and name are set together so that they stay in step: an unknown name stores INFO in
  // both, and "debug" is kept, and later saved, as "DEBUG".
  level_ = level.value_or(kLogLevelInfo);
  levelName_ = level ? Upper(name) : "INFO";
}

std::string LogControl::Serialize() const {
  Json::Value object(Json::objectValue);
  object["level"] = levelName_;
  object["minFileUploadSize"] = Json::UInt64(minFileUploadSize_);
  object["maxFileUploadSize"] = Json::UInt64(maxFileUploadSize_);
  object["uploadInterval"] = Json::UInt64(uploadInterval_);
  object["uploadOnSessionStart"] = uploadOnSessionStart_;
  object["uploadOnError"] = uploadOnError_;
  return Json::writeString(Json::StreamWriterBuilder(), object);
}

std::string LogControlFileName(const std::string& appId) {
  return "KORClient_" + appId + ".korlogcontrolconfig";
}

bool ReadLogControlJson(const std::string& path, Json::Value& value) {
  std::string text = tarvo::log_file::ReadHead(path, kMaxControlFileBytes);
  // The byte 0xFF never occurs in valid UTF-8, so the cut cannot fall inside a character. A file
  // that starts with it counts as empty.
  const size_t end = text.find('\xff');
  if (end != std::string::npos) text.resize(end);
  if (text.empty()) return false;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

LogControlRead LoadLogControl(const std::string& logsFolder, const std::string& appId,
                              LogControl& control) {
  std::string path = logsFolder;
  AppendPathComponent(path, LogControlFileName(appId));
  Json::Value object;
  if (!ReadLogControlJson(path, object)) return LogControlRead::kNone;
  try {
    // The scratch record starts from the class defaults, so keys missing in the file do not
    // inherit what the caller's record held before. A throw halfway through loses only this copy.
    LogControl read;
    read.Deserialize(object);
    control = read;
    return LogControlRead::kRead;
  } catch (const std::exception&) {
    return LogControlRead::kInvalid;
  }
}

void SaveLogControl(const std::string& appId, const std::shared_ptr<LogControl>& control) {
  std::string folder;
  if (appId.empty() || control == nullptr || GetUserLogsFolder(folder) != 0) return;
  std::string path = folder;
  AppendPathComponent(path, LogControlFileName(appId));
  // Saving is best effort: the caller gets no result, and a failed write shows up only in the log.
  if (!WriteFile(path, control->Serialize())) {
    if (Logger* logger = KorLibFactory::GetLogger("LogControl")) {
      logger->Error("", "Failed in writing log control params to file in %s", "SaveLogControl");
    }
  }
}

}  // namespace zelvo::kor::internal
