#include "identity/core/kor_lib_factory.h"

#include <atomic>
#include <exception>

#include "identity/infra/in_memory_storage.h"
#include "identity/infra/logger.h"
#include "identity/infra/session_id_holder.h"

namespace zelvo::kor::internal {
namespace {

// Trivially destructible, so the logging core's teardown at process exit may still set it
// after the factory itself is gone.
constinit std::atomic<bool> gShutdown{false};

constexpr char kTargetListName[] = "KOR";

}  // namespace

KorLibFactory& KorLibFactory::GetInstance() {
  static KorLibFactory instance;
  return instance;
}

KorLibFactory::~KorLibFactory() {
  SetShutdownState();
  const std::lock_guard lock(stateMutex_);
  logger_.reset();
}

void KorLibFactory::SetLibraryState(const std::string& state) {
  if (gShutdown.load()) return;
  KorLibFactory& factory = GetInstance();
  const std::lock_guard lock(factory.stateMutex_);
  if (!gShutdown.load()) factory.libraryState_ = state;
}

std::string KorLibFactory::GetLibraryState() {
  if (gShutdown.load()) return kShutdownState;
  KorLibFactory& factory = GetInstance();
  const std::lock_guard lock(factory.stateMutex_);
  return gShutdown.load() ? kShutdownState : factory.libraryState_;
}

void KorLibFactory::SetShutdownState() { gShutdown.store(true); }

Logger* KorLibFactory::GetLogger(const std::string& classTag, const std::string& appId,
                                 const std::string& appVersion) {
  if (gShutdown.load()) return nullptr;
  return GetInstance().LoggerFor(classTag, appId, appVersion);
}

Logger* KorLibFactory::LoggerFor(const std::string& classTag, const std::string& appId,
                                 const std::string& appVersion) {
  const std::lock_guard lock(stateMutex_);
  if (gShutdown.load()) return nullptr;
  if (logger_ == nullptr) {
    try {
      logger_ = CreateLogger(appId, appVersion);
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  logger_->SetSubComponent(classTag.c_str());
  return logger_.get();
}

std::unique_ptr<Logger> KorLibFactory::CreateLogger(const std::string& appId,
                                                    const std::string& appVersion) {
  auto logger = std::make_unique<Logger>(kTargetListName);
  logger->SetSessionId(SessionIdHolder::GetInstance().CurrentSessionId().c_str());
  logger->SetProduct("KOR");
  logger->SetComponent("kor-lib");
  return logger;
}

SessionIdHolder& KorLibFactory::GetSessionIdHolder() { return SessionIdHolder::GetInstance(); }

InMemoryStorage& KorLibFactory::GetInMemoryStorage() { return InMemoryStorage::GetInstance(); }

}  // namespace zelvo::kor::internal
