/*
 * Writes log records to a shared file and rotates it by size. Both LogRecord versions filter by
 * threshold, guard the message and hand it to WriteRecord, which builds the line, takes the file
 * lock if asked, rotates when due and appends. Rotation copies the file to a stamped name and
 * empties it; headerPending_ then makes WriteRecord send the stored header through LogRecord ahead
 * of its own line. Start opens the stream and the lock that records need, and Close releases both.
 */
#include "foundation/logging/log_target_default.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "foundation/files/file_utils.h"
#include "foundation/logging/log_file_access.h"
#include "foundation/logging/log_file_header.h"
#include "foundation/logging/log_folders.h"
#include "foundation/logging/log_line.h"
#include "foundation/logging/log_rotation.h"
#include "foundation/logging/log_thread_id.h"
#include "platform/files/file_io.h"

namespace tarvo {
namespace {

constexpr int64_t kSizeCheckIntervalSeconds = 900;
constexpr size_t kMessageBufferSize = 4096;
constexpr size_t kMessageMaxLength = 4094;
constexpr int kPruneDays = 2;
constexpr int kCopyNameAttempts = 100;
constexpr mode_t kLogFileMode = 0644;

// Short messages need one pass through the stack buffer. Longer ones are printed again from
// `again`, since the first vsnprintf has used up `args`: for 5000 characters it returns 5000, the
// string grows to that size and the second pass fills it. A formatting error gives an empty
// message.
std::string FormatMessage(const char* format, va_list args) {
  char buffer[kMessageBufferSize];
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  std::string message;
  if (length >= 0 && static_cast<size_t>(length) < sizeof buffer) {
    message.assign(buffer, static_cast<size_t>(length));
  } else if (length > 0) {
    message.resize(static_cast<size_t>(length));
    std::vsnprintf(message.data(), message.size() + 1, format, again);
  }
  va_end(again);
  return message;
}

}  // namespace

LogTargetDefault::LogTargetDefault(std::string targetListName, LogClock& clock)
    : LogTargetBase(std::move(targetListName)),
      clock_(clock),
      header_(DefaultLogFileHeader()) {
  SetLogLevel(kLogLevelInfo);
}

LogTargetDefault::~LogTargetDefault() {
  Close();
}

bool LogTargetDefault::Open(LogStream& stream) {
  bool wasLink = false;
  if (!log_file::RemoveLinkAtPath(logPath_, wasLink)) return false;
  stream.Reset();
  bool created = false;
  if (!log_file::OpenForAppend(logPath_, stream, created)) return false;
  if (created) {
    log_file::GiveToConsoleUser(stream.Get());
    // The umask can narrow the mode given at creation; fchmod sets it in full. A failure is
    // reported and the log is still used.
    if (fchmod(stream.Get(), kLogFileMode) != 0) {
      std::fprintf(stderr, "\n Error Set File permissions. errno = %s", std::strerror(errno));
    }
  }
  return true;
}

bool LogTargetDefault::Start() {
  if (!enabled_) return false;
  // Empty when SetLogFile has not stored a path: the log then goes straight into the user's Logs
  // folder.
  if (logPath_.empty()) {
    std::string logs;
    if (!GetUserLogsFolder(logs)) return false;
    logPath_ = logs + "/" + fileName_;
  }
  if (!Open(stream_)) return false;
  if (!lock_) lock_ = std::make_unique<LogFileLock>(lockWaitLimitMicros_);
  // A lock that cannot be opened stays unusable: every record from the registry is dropped.
  lock_->Open(logPath_);
  lastSizeCheck_ = lastRecord_ = clock_.Now().seconds;
  if (lock_->Lock()) {
    CheckSizeAndRotate();
    lock_->Unlock();
  }
  started_ = true;
  return true;
}

bool LogTargetDefault::Stop() {
  Close();
  return true;
}

void LogTargetDefault::Close() {
  stream_.Reset();
  if (lock_) {
    lock_->Close();
    lock_.reset();
  }
  started_ = false;
}

void LogTargetDefault::LogRecord(LogLevel level, const LogNames& names, const char* format,
                                 va_list args, bool takeLock) {
  if (level < threshold_ || format == nullptr) return;
  // Formatted before the lock is taken: only the write needs it. The whole message is guarded
  // before it is cut, so the cut cannot separate a secret from its closing tag.
  std::string message = FormatMessage(format, args);
  // Guarding can change the level too, for example from INFO to WARN when a token is found, so the
  // threshold is tested on the caller's level beforehand.
  GuardLogMessage(level, message);
  if (message.size() > kMessageMaxLength) message.resize(kMessageMaxLength);
  WriteRecord(level, names, std::move(message), takeLock);
}

void LogTargetDefault::LogRecord(LogLevel level, const LogNames& names, const std::string& text,
                                 bool takeLock) {
  if (level < threshold_) return;
  // Header text comes this way: it is not a format, so a % stays as it is, and it is not cut to
  // kMessageMaxLength.
  std::string message = text;
  GuardLogMessage(level, message);
  WriteRecord(level, names, std::move(message), takeLock);
}

void LogTargetDefault::WriteRecord(LogLevel level, const LogNames& names,
                                   const std::string& message, bool takeLock) {
  // Everything but the time is built before the lock: under it only the clock is read, the
  // file rotated when due and the line written.
  static constexpr std::string_view kTimeToFill(
      "                                ", kLogTimeLength);
  const LogLineContext context{separator_, CurrentThreadIdText(),
                               static_cast<unsigned>(geteuid())};
  std::string line = BuildLogLine(kTimeToFill, level, names, message, context);
  line += '\n';
  if (takeLock) {
    if (!lock_ || !lock_->Lock()) return;
    // Measured at the previous record, so the clock is not read before a rotation. With the last
    // check at 1000 and records at 1500, 1950 and 1960, the one at 1960 is the first to see 950 >=
    // 900 and check. A failed check leaves lastSizeCheck_ alone, so the next locked record tries
    // again.
    if (lastRecord_ - lastSizeCheck_ >= kSizeCheckIntervalSeconds && CheckSizeAndRotate()) {
      lastSizeCheck_ = lastRecord_;
    }
  }
  if (headerPending_) WriteHeader(kLogLevelInfo, names, nullptr, false);
  const LogTime now = clock_.Now();
  lastRecord_ = now.seconds;
  thread_local LogTimeCache timeCache;
  FillLogTime(now, line.data(), &timeCache);
  WriteText(line);
  if (takeLock) lock_->Unlock();
}

void LogTargetDefault::WriteHeader(LogLevel level, const LogNames& names,
                                   const LogFileHeader* header, bool takeLock) {
  // Cleared before any line goes out: each header line returns to WriteRecord, which would
  // otherwise start the header again without end.
  headerPending_ = false;
  LogFileHeader lines;
  {
    // Copied under the mutex and written after it is released. A header line can itself trigger a
    // rotation, whose nested WriteHeader locks headerMutex_ again; holding it here would deadlock.
    std::lock_guard<std::mutex> guard(headerMutex_);
    if (header != nullptr && header->update) UpdateLogFileHeader(header_, *header);
    lines = header != nullptr && !header->update ? *header : header_;
  }
  const LogNames headerNames{names.prefix, names.role, names.module, names.component, "", ""};
  if (!lines.firstLine.empty()) LogRecord(level, headerNames, lines.firstLine, takeLock);
  for (const auto& [key, value] : lines.entries) {
    LogRecord(level, headerNames, key + value, takeLock);
  }
  if (!lines.lastLine.empty()) LogRecord(level, headerNames, lines.lastLine, takeLock);
}

void LogTargetDefault::WriteLine(const std::string& text) {
  WriteText(text + "\n");
}

void LogTargetDefault::WriteText(const std::string& text) {
  // One write per line: with O_APPEND the line lands whole at the end of the file.
  if (stream_.IsValid()) platform::WriteAll(stream_.Get(), text);
}

bool LogTargetDefault::CheckSizeAndRotate() {
  const std::string folder = logPath_.substr(0, logPath_.rfind('/'));
  const bool keepLogs = KeepsRotatedLogs(folder);
  uint64_t size = 0;
  if (!FileUtils::GetFileSize(logPath_, size)) return false;
  const uint64_t limit =
      rotationLimitForTesting_ != 0 ? rotationLimitForTesting_ : RotationSizeLimit(threshold_);
  if (size < limit) return true;
  headerPending_ = true;
  stream_.Reset();
  // A copy that fails leaves the file as it is: nothing is emptied that was not copied.
  if (CopyToRotatedName()) {
    bool wasLink = false;
    // The file is emptied in place, not renamed, so other processes' append descriptors still lead
    // to the live log.
    if (log_file::RemoveLinkAtPath(logPath_, wasLink) && !wasLink) log_file::EmptyFile(logPath_);
  }
  const bool reopened = Open(stream_);
  if (!keepLogs) PruneRotatedLogs(logPath_, kPruneDays, clock_.Now().seconds);
  return reopened;
}

bool LogTargetDefault::CopyToRotatedName() {
  const ScopedFd source = log_file::OpenForReading(logPath_);
  if (!source.IsValid()) return false;
  const std::string stamp = FormatRotationStamp(clock_.Now().seconds);
  for (int attempt = 0; attempt < kCopyNameAttempts; ++attempt) {
    const std::string copy = RotatedCopyName(logPath_, stamp, attempt);
    bool wasLink = false;
    if (!log_file::RemoveLinkAtPath(copy, wasLink)) return false;
    // An earlier copy of the same second is never overwritten: the next name is tried.
    if (log_file::CopyToNewFile(source.Get(), copy)) return true;
    // EEXIST is the one error that a new name can cure; up to 100 names, numbered 0 to 99, are
    // tried.
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace tarvo
