#ifndef IDENTITY_INFRA_LOG_TARGET_BASE_H_
#define IDENTITY_INFRA_LOG_TARGET_BASE_H_

#include <cstdarg>
#include <cstdint>
#include <string>

#include "identity/infra/log_level.h"
#include "platform/files/scoped_fd.h"

namespace zelvo::kor::internal {

// Where the identity library's records go. The LoggingCore files each target under its name
// and owns it from then on.
// Thread safety: Write and WriteIdentifiers from any thread (each target serialises its own
// writes); the rest during set-up and tear-down.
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

  const std::string& GetName() const { return name_; }

 private:
  std::string name_;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_LOG_TARGET_BASE_H_
