#ifndef IDENTITY_INFRA_SESSION_ID_HOLDER_H_
#define IDENTITY_INFRA_SESSION_ID_HOLDER_H_

#include <mutex>
#include <string>

namespace zelvo::kor::internal {

// The session id of the process, which every record of the identity library carries: a random
// 36-character id, ".", and the creation time in milliseconds since 1970. Fixed when the holder
// is made, so two processes started in the same millisecond still differ.
// Thread safety: any thread.
class SessionIdHolder {
 public:
  static SessionIdHolder& GetInstance();

  SessionIdHolder();
  SessionIdHolder(const SessionIdHolder&) = delete;
  SessionIdHolder& operator=(const SessionIdHolder&) = delete;

  std::string CurrentSessionId() const;

 private:
  mutable std::mutex mutex_;
  std::string sessionId_;  // guarded by mutex_
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_SESSION_ID_HOLDER_H_
