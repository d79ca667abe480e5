#include "identity/infra/session_id_holder.h"

#include "identity/infra/clock.h"
#include "identity/infra/text_utils.h"

namespace zelvo::kor::internal {

SessionIdHolder& SessionIdHolder::GetInstance() {
  static SessionIdHolder instance;
  return instance;
}

SessionIdHolder::SessionIdHolder()
    : sessionId_(GenerateRandomId() + "." + std::to_string(NowMillis(0))) {}

std::string SessionIdHolder::CurrentSessionId() const {
  const std::lock_guard lock(mutex_);
  return sessionId_;
}

}  // namespace zelvo::kor::internal
