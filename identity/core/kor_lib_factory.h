#ifndef IDENTITY_CORE_KOR_LIB_FACTORY_H_
#define IDENTITY_CORE_KOR_LIB_FACTORY_H_

#include <memory>
#include <mutex>
#include <string>

namespace zelvo::kor::internal {

class InMemoryStorage;
class Logger;
class SessionIdHolder;

// Library states: empty at start, then INIT (configured), WORKFLOW (runtime configuration set)
// and finally SHUTDOWN, after which the state never changes and no logger is handed out.
inline constexpr char kInitState[] = "INIT_STATE";
inline constexpr char kWorkflowState[] = "WORKFLOW_STATE";
inline constexpr char kShutdownState[] = "SHUTDOWN_STATE";

// The identity library's process-wide service locator: its state, its one logger and the
// process singletons of the library.
// Thread safety: any thread. The state and the logger's building are guarded by the state
// lock; the shutdown flag stays readable to the very end of the process, so teardown code may
// ask for a logger at any time and simply gets none.
class KorLibFactory {
 public:
  static KorLibFactory& GetInstance();

  KorLibFactory() = default;
  ~KorLibFactory();
  KorLibFactory(const KorLibFactory&) = delete;
  KorLibFactory& operator=(const KorLibFactory&) = delete;

  // Nothing once the state is SHUTDOWN; otherwise the state becomes `state`.
  static void SetLibraryState(const std::string& state);
  static std::string GetLibraryState();
  // The first call of the process sets SHUTDOWN; later calls do nothing.
  static void SetShutdownState();

  // The library's logger with its sub-component set to `classTag`, or null once the library is
  // shutting down or when it cannot be built. The first call builds it; its name parts (the
  // application id and version) name the log file. Callers test the result before every line.
  static Logger* GetLogger(const std::string& classTag, const std::string& appId = "",
                           const std::string& appVersion = "");

  static SessionIdHolder& GetSessionIdHolder();
  static InMemoryStorage& GetInMemoryStorage();

 private:
  Logger* LoggerFor(const std::string& classTag, const std::string& appId,
                    const std::string& appVersion);
  std::unique_ptr<Logger> CreateLogger(const std::string& appId, const std::string& appVersion);

  std::mutex stateMutex_;
  std::string libraryState_;        // guarded by stateMutex_
  std::unique_ptr<Logger> logger_;  // made and handed out under stateMutex_
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_KOR_LIB_FACTORY_H_
