/*
 * Appends log records as text lines to one file and from time to time sets its content aside in a
 * time-stamped copy. Start opens the file and rotates what an earlier run left; after that Write
 * filters by level, rotates when due, formats, masks and appends. MakeTimestamp also notes the
 * time of the line it stamps, and the rotation check of the next Write relies on it, so these
 * steps share state under writeMutex_. WriteIdentifiers goes the same way without the level filter
 * or the rotation check.
 */
#include "identity/infra/log_target_default.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/logging/log_file_access.h"
#include "identity/infra/clock.h"
#include "identity/infra/file_utils.h"
#include "identity/infra/platform_facts.h"
#include "platform/files/file_io.h"

namespace zelvo::kor::internal {
namespace {

constexpr mode_t kLogFileMode = 0600;
// The message buffer: at most 4094 characters of a message are kept.
constexpr size_t kMessageBuffer = 4096;
// vsnprintf is given 4095 and uses one byte of that for the terminator, which leaves 4094
// characters.
constexpr size_t kMessageLimit = kMessageBuffer - 1;
constexpr char kDefaultLogFileName[] = "KORClient_default.log";
constexpr char kTokenSkipped[] = "Found access/device token. Log skipped.";
constexpr char kPasswordSkipped[] = "Log skipped.";

// A cut in the middle of a UTF-8 character would leave the file invalid UTF-8, and the upload
// refuses such a body: the partial character goes.
void DropPartialCharacter(std::string& text) {
  // lead ends one past the last byte that is not a continuation byte. For 4093 letters and a lone
  // 0xE2 it is 4094: that byte announces three, one is there, and the text shrinks to 4093.
  size_t lead = text.size();
  while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead == 0) return;
  const auto first = static_cast<unsigned char>(text[lead - 1]);
  size_t length = 1;
  if (first >= 0xF0) {
    length = 4;
  } else if (first >= 0xE0) {
    length = 3;
  } else if (first >= 0xC0) {
    length = 2;
  }
  if (text.size() - (lead - 1) < length) text.resize(lead - 1);
}

std::string FormatMessage(const char* format, va_list args) {
  if (format == nullptr) return {};
  char buffer[kMessageBuffer];
  const int written = vsnprintf(buffer, kMessageLimit, format, args);
  if (written < 0) return {};
  // vsnprintf returns the length the full message would have had, so a result of 5000 must be
  // capped at 4094 before it serves as a size.
  std::string message(buffer, std::min(static_cast<size_t>(written), kMessageLimit - 1));
  if (static_cast<size_t>(written) > kMessageLimit - 1) DropPartialCharacter(message);
  return message;
}

}  // namespace

std::string MaskLogMessage(std::string message) {
  // The second search starts at the first "eyJ", so "head .eyJx then eyJy" passes: its one ".eyJ"
  // begins a character before that point.
  const size_t token = message.find("eyJ");
  if (token != std::string::npos && message.find(".eyJ", token) != std::string::npos) {
    message = kTokenSkipped;
  }
  if (message.find("password=") != std::string::npos) message = kPasswordSkipped;
  return message;
}

LogTargetDefault::LogTargetDefault(const char* name) : LogTargetBase(name != nullptr ? name : "") {
  // With no application id the level markers decide, looked up under the default file name, so the
  // threshold may differ from info from the start.
  SetLogLevel(kLogLevelInfo, "");
}

LogTargetDefault::~LogTargetDefault() { file_.Reset(); }

// Works on path_, which must be set first. SetLogFile, Start and CheckRotation all open the file
// through here, so the link check is repeated at each of them.
bool LogTargetDefault::Open(ScopedFd& file) {
  file.Reset();
  // A link planted at the log's name is removed, never written through.
  bool wasLink = false;
  if (!tarvo::log_file::RemoveLinkAtPath(path_, wasLink)) return false;
  bool created = false;
  if (!tarvo::log_file::OpenForAppend(path_, file, created, kLogFileMode)) return false;
  // Owner and mode are set on a file made by this call; an existing one keeps its own. fchmod sets
  // the mode whatever the umask was, and if it fails the file is still used.
  if (created) {
    tarvo::log_file::GiveToConsoleUser(file.Get());
    if (fchmod(file.Get(), kLogFileMode) != 0) {
      std::fprintf(stderr, "\n Error Set File permissions. errno = %s", std::strerror(errno));
    }
  }
  return true;
}

bool LogTargetDefault::Start() {
  if (!enabled_) return false;
  // No SetLogFile call has set a path, so the current file name in the Logs folder applies.
  if (path_.empty()) {
    std::string logs;
    if (GetUserLogsFolder(logs) != 0) return false;
    path_ = logs + "/" + fileName_;
  }
  if (!Open(file_)) return false;
  const std::lock_guard lock(writeMutex_);
  int64_t micros = 0;
  GetTimeOfDay(lastRecordSeconds_, micros);
  // Both times start equal, so the interval counts from now. Left at 0, the rotation time would
  // make the second record look decades late and rotate at once.
  lastRotationSeconds_ = lastRecordSeconds_;
  CheckRotation();
  started_ = true;
  return true;
}

// Taking the lock lets a record in progress finish before the descriptor closes. path_ stays set,
// so a later Start opens the same file.
bool LogTargetDefault::Stop() {
  const std::lock_guard lock(writeMutex_);
  file_.Reset();
  started_ = false;
  return true;
}

// True means rotation is settled for this interval: the file was empty, or it has been reopened.
// After false, Write asks again at its next record, as happens with the default file once its
// interval has passed.
bool LogTargetDefault::CheckRotation() {
  int64_t size = 0;
  if (!GetFileSize(path_, size)) return false;
  if (size == 0) return true;
  if (path_.find(kDefaultLogFileName) != std::string::npos) return false;
  file_.Reset();
  std::string copy = path_;
  AddTimestampToFileName(copy);
  {
    const ScopedFd source = tarvo::log_file::OpenForReading(path_);
    bool wasLink = false;
    // The file is emptied after the copy has succeeded and not before. If the copy fails, the
    // content stays and new records are appended to it.
    if (source.IsValid() && tarvo::log_file::RemoveLinkAtPath(copy, wasLink) &&
        tarvo::log_file::CopyToNewFile(source.Get(), copy, kLogFileMode)) {
      tarvo::log_file::EmptyFile(path_);
    }
  }
  return Open(file_);
}

std::string LogTargetDefault::MakeTimestamp(uint64_t timestampMillis) {
  int64_t seconds = 0;
  int64_t millis = 0;
  if (timestampMillis != 0) {
    // 1709644029042 splits into 1709644029 s and 42 ms, which "%.3d" below pads to 042.
    seconds = static_cast<int64_t>(timestampMillis / 1000);
    millis = static_cast<int64_t>(timestampMillis % 1000);
  } else {
    int64_t micros = 0;
    GetTimeOfDay(seconds, micros);
    millis = micros / 1000;
  }
  lastRecordSeconds_ = seconds;
  const time_t whole = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&whole, &local);
  char time[64] = {};
  char zone[16] = {};
  strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S", &local);
  strftime(zone, sizeof zone, "%z", &local);
  char stamp[96] = {};
  snprintf(stamp, sizeof stamp, "%s:%.3d%s", time, static_cast<int>(millis), zone);
  return stamp;
}

// Callers hold writeMutex_, which keeps the lines of different threads apart and file_ unchanged
// during the write.
void LogTargetDefault::WriteLine(const std::string& line) {
  // A failed write is not reported: logging never stops the library.
  if (file_.IsValid()) (void)platform::WriteAll(file_.Get(), line);
}

bool LogTargetDefault::Write(LogLevel level, const std::string& sessionId, const std::string&,
                             const std::string& component, const std::string& subComponent,
                             const std::string& errorId, const std::string&, const char* format,
                             va_list args, uint64_t timestampMillis) {
  // A record below the threshold counts as success and costs neither the lock nor the formatting.
  if (level < level_) return true;
  const std::lock_guard lock(writeMutex_);
  // lastRecordSeconds_ is still the previous record's time here. With the last rotation at 1000 s
  // and an interval of 1800 s, a record at 2800 s goes into the old file and the one after it
  // triggers the move.
  if (lastRecordSeconds_ - lastRotationSeconds_ >= rotationIntervalSeconds_ && CheckRotation()) {
    lastRotationSeconds_ = lastRecordSeconds_;
  }
  const std::string message = MaskLogMessage(FormatMessage(format, args));
  std::string line = "SessionID=" + sessionId + separator_ + "Timestamp=" +
                     MakeTimestamp(timestampMillis) + separator_ +
                     "ThreadID=" + std::to_string(static_cast<uint64_t>(gettid())) + separator_ +
                     "Component=" + component + (subComponent.empty() ? "" : "_" + subComponent);
  if (!errorId.empty()) line += separator_ + "ErrorID=" + errorId;
  if (!message.empty()) line += separator_ + "Description=\"" + message + "\"";
  WriteLine(line + "\n");
  return true;
}

bool LogTargetDefault::WriteIdentifiers(const std::string& sessionId, const std::string& codecId,
                                        const std::string& deviceId, const std::string& osUserId,
                                        const std::string& extraValue) {
  const std::lock_guard lock(writeMutex_);
  // MakeTimestamp moves lastRecordSeconds_ on, so an identifier line can make the next Write
  // rotate.
  std::string line = "SessionID=" + sessionId + separator_ + "Timestamp=" + MakeTimestamp(0) +
                     separator_ + "ThreadID=" +
                     std::to_string(static_cast<uint64_t>(gettid())) + separator_ +
                     "CodecID=" + codecId + separator_ + "DeviceID=" + deviceId + separator_ +
                     "OSUserID=" + osUserId;
  if (!extraValue.empty()) line += separator_ + "ExtraID=" + extraValue;
  WriteLine(line + "\n");
  return true;
}

}  // namespace zelvo::kor::internal
