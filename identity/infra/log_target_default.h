#ifndef IDENTITY_INFRA_LOG_TARGET_DEFAULT_H_
#define IDENTITY_INFRA_LOG_TARGET_DEFAULT_H_

#include <cstdint>
#include <mutex>
#include <string>

#include "identity/infra/log_target_base.h"

namespace zelvo::kor::internal {

// The identity library's log file: one line per record that passes the threshold,
//   SessionID=... Timestamp=2024-03-05T14:07:09:042+0100 ThreadID=... Component=kor-lib_Tag
//   ErrorID=... Description="..."
// with lines that carry a web token or a password replaced. From time to time, when it is not
// empty, the file's content moves into a time-stamped copy beside it (which the log upload
// sends); "KORClient_default.log" is never rotated. The file and its copies are the console
// user's, mode 0600, and are never written through a link.
// Thread safety: Write and WriteIdentifiers from any thread, serialised by the write lock.
class LogTargetDefault : public LogTargetBase {
 public:
  explicit LogTargetDefault(const char* name);
  ~LogTargetDefault() override;

  bool Open(ScopedFd& file) override;
  bool Start() override;
  bool Stop() override;
  bool WriteIdentifiers(const std::string& sessionId, const std::string& codecId,
                        const std::string& deviceId, const std::string& osUserId,
                        const std::string& extraValue) override;
  bool Write(LogLevel level, const std::string& sessionId, const std::string& product,
             const std::string& component, const std::string& subComponent,
             const std::string& errorId, const std::string& reserved, const char* format,
             va_list args, uint64_t timestampMillis) override;

 private:
  // Moves a non-empty file's content into a time-stamped copy; held under writeMutex_.
  bool CheckRotation();
  std::string MakeTimestamp(uint64_t timestampMillis);
  void WriteLine(const std::string& line);

  std::mutex writeMutex_;
  int64_t lastRotationSeconds_ = 0;  // guarded by writeMutex_
  int64_t lastRecordSeconds_ = 0;    // guarded by writeMutex_
};

// What a record's message becomes before it is written: a line holding a web token (a part
// starting "eyJ" and a later ".eyJ") or "password=" is replaced.
std::string MaskLogMessage(std::string message);

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_LOG_TARGET_DEFAULT_H_
