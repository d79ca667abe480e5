#ifndef IDENTITY_CORE_KOR_LIB_FACTORY_H_
#define IDENTITY_CORE_KOR_LIB_FACTORY_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "identity/infra/storage_manager.h"

namespace zelvo::kor {
class AppRuntimeConfig;
}

namespace zelvo::kor::internal {

class IdentityMgtSystemConnector;
class InMemoryStorage;
class IZelvoEndpointConfig;
class KorLibConfig;
class Logger;
class SessionIdHolder;
class UserPrincipalDao;
class UserPrincipalManager;
class UserProfileDao;
struct TESKClientConfig;

// Library states: empty at start, then INIT (configured), WORKFLOW (runtime configuration set)
// and finally SHUTDOWN, after which the state never changes and no logger is handed out.
inline constexpr char kInitState[] = "INIT_STATE";
inline constexpr char kWorkflowState[] = "WORKFLOW_STATE";
inline constexpr char kShutdownState[] = "SHUTDOWN_STATE";

// The identity library's process-wide service locator: its state, its configurations, its one
// logger, the creators of its service objects, the values it computes once and the process
// singletons of the library.
// Thread safety: any thread. The state and the logger's building are guarded by the state
// lock; the shutdown flag stays readable to the very end of the process, so teardown code may
// ask for a logger at any time and simply gets none. The configurations are set while the
// application configures the library, before other threads use them.
class KorLibFactory {
 public:
  static KorLibFactory& GetInstance();

  KorLibFactory();
  ~KorLibFactory();
  KorLibFactory(const KorLibFactory&) = delete;
  KorLibFactory& operator=(const KorLibFactory&) = delete;

  // Nothing once the state is SHUTDOWN; otherwise the state becomes `state`.
  static void SetLibraryState(const std::string& state);
  static std::string GetLibraryState();
  // The first call of the process sets SHUTDOWN; later calls do nothing.
  static void SetShutdownState();

  // Not transferred; null until set.
  static KorLibConfig* GetConfig();
  // Replaces the configuration; the state becomes INIT.
  static void SetConfig(std::unique_ptr<KorLibConfig> config);
  static AppRuntimeConfig* GetAppRuntimeConfig();
  // Replaces the runtime configuration; the state becomes WORKFLOW.
  static void SetAppRuntimeConfig(std::unique_ptr<AppRuntimeConfig> config);

  // The library's logger with its sub-component set to `classTag`, or null once the library is
  // shutting down or when it cannot be built. The first call builds it; its name parts (the
  // application id and version) name the log file. Callers test the result before every line.
  static Logger* GetLogger(const std::string& classTag, const std::string& appId = "",
                           const std::string& appVersion = "");

  static SessionIdHolder& GetSessionIdHolder();
  static InMemoryStorage& GetInMemoryStorage();

  // New objects the caller owns.
  static std::unique_ptr<StorageManager> CreateStorageManager(int32_t mode);
  // For the configuration's environment, or production when none is set.
  static std::unique_ptr<IZelvoEndpointConfig> CreateEndpointConfig();
  static std::unique_ptr<UserPrincipalDao> CreateUserPrincipalDao();
  static std::unique_ptr<UserProfileDao> CreateUserProfileDao();
  static std::unique_ptr<UserPrincipalManager> CreatePrincipalManager();
  // The client record of the identity service: each empty text replaced by the configuration's,
  // the base address always the configuration's. Null without a configuration.
  static std::unique_ptr<TESKClientConfig> CreateTESKClientConfig(const std::string& scope,
                                                                  const std::string& clientId,
                                                                  const std::string& clientSecret);
  // A TESKConnector owning CreateTESKClientConfig's record (none without a configuration); three
  // empty texts give the configured client. Never null.
  static std::unique_ptr<IdentityMgtSystemConnector> CreateTESKConnector(
      const std::string& scope, const std::string& clientId, const std::string& clientSecret);

  // Probes of the platform, each made once per process.
  static bool EnableVdiMarkerExists();
  static bool IsOsUserAccountInDomain();
  static bool IsVirtualEnvironment();
  // The per-user device identifier, computed once; empty when it cannot be.
  static std::string GetUserDeviceId();
  // The identifier sent with the device token: the stored principal's (unless
  // `skipPrincipal`), else one generated once per process; empty only when no UUID can be made.
  static std::string GetIdentifierForTESKInteraction(bool skipPrincipal);

  // Test hook: storage managers made from now on use keychains from `opener` (the process's
  // own again when empty).
  static void SetKeychainOpenerForTesting(StorageManager::KeychainOpener opener);

 private:
  Logger* LoggerFor(const std::string& classTag, const std::string& appId,
                    const std::string& appVersion);
  std::unique_ptr<Logger> CreateLogger(const std::string& appId, const std::string& appVersion);

  std::mutex stateMutex_;
  std::string libraryState_;        // guarded by stateMutex_
  std::unique_ptr<Logger> logger_;  // made and handed out under stateMutex_

  std::mutex configMutex_;
  std::unique_ptr<KorLibConfig> config_;                // guarded by configMutex_
  std::unique_ptr<AppRuntimeConfig> runtimeConfig_;     // guarded by configMutex_
  StorageManager::KeychainOpener keychainOpener_;       // guarded by configMutex_

  std::mutex identifierMutex_;
  std::string identifierForTeskInteraction_;  // guarded by identifierMutex_

  std::once_flag vdiOnce_, domainOnce_, virtualOnce_, userDeviceIdOnce_;
  bool vdiMarkerExists_ = false;
  bool osUserAccountInDomain_ = false;
  bool virtualEnvironment_ = false;
  std::string userDeviceId_;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_KOR_LIB_FACTORY_H_
