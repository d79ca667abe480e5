/*
 * Holds the library's shared state, configurations and logger behind static methods, and makes the
 * storage, principal and connector objects from them. Calls go through one instance that is
 * created on first use, while the shutdown flag lives outside it so that it can be read after the
 * instance is destroyed. The state with the logger, the configurations and the service identifier
 * each have their own mutex. Platform probes and the device identifier are worked out once and
 * then read without a lock. SetConfig has to come before CreateTESKClientConfig can give a record.
 */
#include "identity/core/kor_lib_factory.h"

#include <atomic>
#include <exception>

#include "identity/core/kor_lib_config.h"
#include "identity/core/kor_records.h"
#include "identity/core/tesk_connector.h"
#include "identity/core/user_principal_manager.h"
#include "identity/core/zelvo_endpoint_config.h"
#include "identity/infra/device_identifier.h"
#include "identity/infra/in_memory_storage.h"
#include "identity/infra/log_level.h"
#include "identity/infra/log_target_default.h"
#include "identity/infra/logger.h"
#include "identity/infra/logging_core.h"
#include "identity/infra/platform_facts.h"
#include "identity/infra/session_id_holder.h"

namespace zelvo::kor::internal {
namespace {

// Trivially destructible, so the logging core's teardown at process exit may still set it
// after the factory itself is gone.
constinit std::atomic<bool> gShutdown{false};

constexpr char kTargetListName[] = "KOR";
constexpr char kFactoryTag[] = "KorLibFactory";
// Every storage manager of the library is made in this mode.
constexpr int32_t kStorageMode = 1;

// The probe's answer, asked once; false unless the probe succeeds.
bool ProbeOnce(std::once_flag& once, bool& value, int (*probe)(bool&)) {
  // Threads that arrive during the probe wait here until it ends, so the read below needs no lock.
  // A failed probe also counts as done: it is not repeated, and the answer stays false.
  std::call_once(once, [&value, probe] {
    bool flag = false;
    if (probe(flag) == 0) value = flag;
  });
  return value;
}

}  // namespace

KorLibFactory& KorLibFactory::GetInstance() {
  static KorLibFactory instance;
  return instance;
}

KorLibFactory::KorLibFactory() = default;

KorLibFactory::~KorLibFactory() {
  // The flag goes up before the lock is taken. A thread that gets the lock after the logger is
  // released then sees the flag in LoggerFor and does not build a new one.
  SetShutdownState();
  const std::lock_guard lock(stateMutex_);
  logger_.reset();
}

void KorLibFactory::SetLibraryState(const std::string& state) {
  // Tested before GetInstance so that a call during process exit does not touch a destroyed
  // instance. The second test, under the lock, catches a shutdown that began while this thread
  // waited.
  if (gShutdown.load()) return;
  KorLibFactory& factory = GetInstance();
  const std::lock_guard lock(factory.stateMutex_);
  if (!gShutdown.load()) factory.libraryState_ = state;
}

std::string KorLibFactory::GetLibraryState() {
  if (gShutdown.load()) return kShutdownState;
  KorLibFactory& factory = GetInstance();
  const std::lock_guard lock(factory.stateMutex_);
  // SetShutdownState does not write libraryState_, so the shutdown text has to come from the flag.
  return gShutdown.load() ? kShutdownState : factory.libraryState_;
}

// Takes no lock and does not use the instance, so it can be called at any point of the teardown.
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
  // A failed build leaves logger_ null, so the next call tries again. Once a logger exists, the
  // application id and version of later calls have no effect.
  if (logger_ == nullptr) {
    try {
      logger_ = CreateLogger(appId, appVersion);
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  // One Logger serves all class tags, so each call replaces the tag set by the one before.
  logger_->SetSubComponent(classTag.c_str());
  return logger_.get();
}

std::unique_ptr<Logger> KorLibFactory::CreateLogger(const std::string& appId,
                                                    const std::string& appVersion) {
  // The first call names the log file for the whole process.
  auto target = std::make_shared<LogTargetDefault>(kTargetListName);
  target->SetLogLevel(kLogLevelInfo, appId);
  // The parts are joined without a separator: "Mirabo1" and "2.1" give KORClient_Mirabo12.1.log.
  // With both empty the file is KORClient_default.log.
  const std::string nameParts =
      appId.empty() && appVersion.empty() ? "default" : appId + appVersion;
  target->SetLogFile("KORClient_" + nameParts + ".log", "");
  // A target that cannot start is not registered: the library then logs nowhere.
  LoggingCore::GetInstance()->AddLogTarget(target);
  auto logger = std::make_unique<Logger>(kTargetListName);
  logger->SetSessionId(SessionIdHolder::GetInstance().CurrentSessionId().c_str());
  logger->SetProduct("KOR");
  logger->SetComponent("kor-lib");
  return logger;
}

SessionIdHolder& KorLibFactory::GetSessionIdHolder() { return SessionIdHolder::GetInstance(); }

InMemoryStorage& KorLibFactory::GetInMemoryStorage() { return InMemoryStorage::GetInstance(); }

KorLibConfig* KorLibFactory::GetConfig() {
  KorLibFactory& factory = GetInstance();
  const std::lock_guard lock(factory.configMutex_);
  // The lock covers only the reading of the pointer. The object stays the factory's and is
  // destroyed by the next SetConfig, so callers must not keep the pointer across one.
  return factory.config_.get();
}

void KorLibFactory::SetConfig(std::unique_ptr<KorLibConfig> config) {
  {
    // The inner block releases configMutex_ before SetLibraryState takes stateMutex_, so the two
    // are not held together. After shutdown the configuration is still replaced, but the state no
    // longer changes.
    KorLibFactory& factory = GetInstance();
    const std::lock_guard lock(factory.configMutex_);
    factory.config_ = std::move(config);
  }
  SetLibraryState(kInitState);
}

AppRuntimeConfig* KorLibFactory::GetAppRuntimeConfig() {
  KorLibFactory& factory = GetInstance();
  const std::lock_guard lock(factory.configMutex_);
  return factory.runtimeConfig_.get();
}

void KorLibFactory::SetAppRuntimeConfig(std::unique_ptr<AppRuntimeConfig> config) {
  {
    // The same order as in SetConfig: store under configMutex_, release it, then change the state.
    KorLibFactory& factory = GetInstance();
    const std::lock_guard lock(factory.configMutex_);
    factory.runtimeConfig_ = std::move(config);
  }
  SetLibraryState(kWorkflowState);
}

void KorLibFactory::SetKeychainOpenerForTesting(StorageManager::KeychainOpener opener) {
  KorLibFactory& factory = GetInstance();
  const std::lock_guard lock(factory.configMutex_);
  factory.keychainOpener_ = std::move(opener);
}

std::unique_ptr<StorageManager> KorLibFactory::CreateStorageManager(int32_t mode) {
  StorageManager::KeychainOpener opener;
  {
    KorLibFactory& factory = GetInstance();
    const std::lock_guard lock(factory.configMutex_);
    // A copy, so that the factory keeps its opener for later storage managers and the lock is free
    // before the probe and the creation run.
    opener = factory.keychainOpener_;
  }
  return StorageManager::Create(EnableVdiMarkerExists(), mode, std::move(opener));
}

std::unique_ptr<IZelvoEndpointConfig> KorLibFactory::CreateEndpointConfig() {
  // Only the environment number is taken from the configuration. An endpoint configuration that
  // was passed to KorLibConfig is not used here; GetEndpointConfig gives that one.
  const KorLibConfig* config = GetConfig();
  return std::make_unique<ZelvoEndpointConfig>(config != nullptr ? config->GetEnvironment()
                                                                 : kEnvironmentProduction);
}

std::unique_ptr<UserPrincipalDao> KorLibFactory::CreateUserPrincipalDao() {
  return std::make_unique<UserPrincipalDao>(CreateStorageManager(kStorageMode));
}

std::unique_ptr<UserProfileDao> KorLibFactory::CreateUserProfileDao() {
  return std::make_unique<UserProfileDao>(CreateStorageManager(kStorageMode));
}

std::unique_ptr<UserPrincipalManager> KorLibFactory::CreatePrincipalManager() {
  // The record owns both access objects, each with a storage manager of its own, and passes with
  // them to the manager.
  auto record = std::make_unique<PrincipalStoreRecord>();
  record->creatorId = "KOR_CREATOR_ID";
  record->groupId = "KOR_GROUP_ID";
  record->principalDao = CreateUserPrincipalDao();
  record->profileDao = CreateUserProfileDao();
  return std::make_unique<UserPrincipalManager>(std::move(record));
}

std::unique_ptr<TESKClientConfig> KorLibFactory::CreateTESKClientConfig(
    const std::string& scope, const std::string& clientId, const std::string& clientSecret) {
  const KorLibConfig* config = GetConfig();
  if (config == nullptr) return nullptr;
  // Each field falls back separately, unlike in the KorLibConfig constructor: a given client id
  // with an empty secret keeps the id and takes the configured secret.
  return std::make_unique<TESKClientConfig>(TESKClientConfig{
      .clientId = clientId.empty() ? config->GetClientId() : clientId,
      .clientSecret = clientSecret.empty() ? config->GetClientSecret() : clientSecret,
      .scope = scope.empty() ? config->GetScope() : scope,
      .teskServiceUrl = config->GetTeskServiceUrl()});
}

std::unique_ptr<IdentityMgtSystemConnector> KorLibFactory::CreateTESKConnector(
    const std::string& scope, const std::string& clientId, const std::string& clientSecret) {
  return std::make_unique<TESKConnector>(CreateTESKClientConfig(scope, clientId, clientSecret));
}

bool KorLibFactory::EnableVdiMarkerExists() {
  KorLibFactory& factory = GetInstance();
  return ProbeOnce(factory.vdiOnce_, factory.vdiMarkerExists_, DetectVdiMarker);
}

bool KorLibFactory::IsOsUserAccountInDomain() {
  KorLibFactory& factory = GetInstance();
  return ProbeOnce(factory.domainOnce_, factory.osUserAccountInDomain_,
                   DetectOsUserAccountInDomain);
}

bool KorLibFactory::IsVirtualEnvironment() {
  KorLibFactory& factory = GetInstance();
  return ProbeOnce(factory.virtualOnce_, factory.virtualEnvironment_, DetectVirtualEnvironment);
}

std::string KorLibFactory::GetUserDeviceId() {
  KorLibFactory& factory = GetInstance();
  std::call_once(factory.userDeviceIdOnce_, [&factory] {
    std::string id;
    // The qualifier is needed: without it the name would find this method instead of the free
    // function. A failure is not tried again, so the identifier then stays empty for the rest of
    // the process.
    if (internal::GetUserDeviceId(id) == 0) factory.userDeviceId_ = id;
  });
  return factory.userDeviceId_;
}

// Unless told to skip it, each call looks for the stored principal first, and its identifier
// replaces the remembered one, even a generated one. With `skipPrincipal` the remembered value is
// used, which may still be a principal's from an earlier call.
std::string KorLibFactory::GetIdentifierForTESKInteraction(bool skipPrincipal) {
  KorLibFactory& factory = GetInstance();
  if (!skipPrincipal) {
    PrincipalMgrOperationStatus status = kPrincipalMgrSuccess;
    // Fetched before identifierMutex_ is taken, so that a slow store does not hold up other
    // threads.
    const std::unique_ptr<UserPrincipalEntity> principal =
        CreatePrincipalManager()->FetchPrincipal(status);
    if (status == kPrincipalMgrSuccess && principal) {
      // This lock must end with the block, because the same mutex is taken again below and a
      // std::mutex cannot be locked twice by one thread. GetLogger takes stateMutex_ while this
      // one is held, so code that holds stateMutex_ must not call this method.
      const std::lock_guard lock(factory.identifierMutex_);
      factory.identifierForTeskInteraction_ = principal->GetIdentifier();
      if (Logger* logger = GetLogger(kFactoryTag)) {
        logger->Debug("%s: identifier taken from the stored principal", "GetIdentifierForTESKInteraction");
      }
    }
  }
  // Test and generation share one lock; otherwise two threads could both find the value empty and
  // return different identifiers.
  const std::lock_guard lock(factory.identifierMutex_);
  if (!factory.identifierForTeskInteraction_.empty()) return factory.identifierForTeskInteraction_;
  std::string uuid;
  GenerateUuid(uuid);
  // An empty result is stored too, but it does not count as an identifier, so the next call
  // generates again.
  factory.identifierForTeskInteraction_ = uuid;
  if (!uuid.empty()) {
    if (Logger* logger = GetLogger(kFactoryTag)) {
      logger->Debug("%s: generated a new identifier", "GetIdentifierForTESKInteraction");
    }
  } else if (Logger* logger = GetLogger(kFactoryTag)) {
    logger->Fatal("", "Failed to generate the uuid");
  }
  return factory.identifierForTeskInteraction_;
}

}  // namespace zelvo::kor::internal
