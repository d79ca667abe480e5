#ifndef SIGNIN_KOR_WRAPPER_H_
#define SIGNIN_KOR_WRAPPER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/threads/named_lock.h"
#include "signin/kor_async_api_manager.h"
#include "signin/request.h"
#include "signin/user_profile_wrapper.h"

class IngestWrapper;

namespace zelvo::kor {
struct KorAppLibConfig;
}
namespace zelvo::korcontroller {
class KorController;
}

namespace signin {

// What the wrapper takes from the installer when it is asked: the configured environment, the
// display language, and the analytics service its error events go to.
// Thread affinity: called on the wrapper's callers' threads, never on a request thread.
class KORWrapperHost {
 public:
  virtual ~KORWrapperHost() = default;
  // The installer's environment is "STG", "STAGE" or "TEST".
  virtual bool isStage() const = 0;
  virtual std::string locale() const = 0;
  virtual IngestWrapper& ingestWrapper() const = 0;
  // Told once the controller runs, before initializeKorWrapper returns: its first answers may
  // already be arriving. The installer has nothing to do here; a test holds the wrapper here.
  virtual void controllerStarted() {}
};

// The application context's.
std::unique_ptr<KORWrapperHost> MakeContextKORWrapperHost();

// How long the blocking calls wait for the controller's answer.
struct KORWrapperLimits {
  uint32_t readyMs = 60000;
  uint32_t callMs = 30000;
};

// The installer's blocking face over the sign-in controller: it configures the identity
// library, starts the controller and turns each asynchronous request the installer needs into
// a call that waits for the answering callback or its time limit.
//
// Thread safety: the blocking calls run on the installer's threads (workflow, page messages),
// the callbacks on the controller's request threads. Destroying the wrapper wakes the callers
// still blocked in it and waits until they have left; then the controller goes, waiting for its
// running requests, whose callbacks still find the wrapper whole.
class KORWrapper : public KORWrapperInterface {
 public:
  static constexpr char kInitializeProfile[] = "InitializeProfile";
  static constexpr char kGetLUMOURL[] = "GetLUMOURL";
  static constexpr char kStoreDeviceToken[] = "StoreDeviceToken";
  static constexpr char kGetTESKProfile[] = "GetTESKProfile";

  explicit KORWrapper(std::unique_ptr<KORWrapperHost> host, KORWrapperLimits limits = {});
  ~KORWrapper() override;
  KORWrapper(const KORWrapper&) = delete;
  KORWrapper& operator=(const KORWrapper&) = delete;

  bool initializeKorWrapper(const std::string& clientId, const std::string& clientSecret,
                            const std::string& scope) override;
  bool waitForKORReadyCB() override;
  bool getLUMOURL(std::string& url) override;
  bool storeDeviceToken(const std::string& deviceToken) override;
  bool getTESKProfile(std::string& result) override;
  bool getTESKDeviceID(std::string& deviceId) override;
  bool getUserGuid(std::string& guid) override;
  bool getProxyCredentials(std::string& userName, std::string& password) override;
  bool setProxyCredentials(const std::string& userName, const std::string& password,
                           bool saveOnDisk) override;
  int32_t getNetorkCheckState() override;

 private:
  // Counts a caller in for the lifetime of the guard; `entered` is false once the wrapper is
  // being destroyed.
  class CallerGuard {
   public:
    explicit CallerGuard(KORWrapper& wrapper);
    ~CallerGuard();
    CallerGuard(const CallerGuard&) = delete;
    CallerGuard& operator=(const CallerGuard&) = delete;
    bool entered() const { return entered_; }

   private:
    KORWrapper& wrapper_;
    bool entered_;
  };

  bool initKorAppLibConfig(const std::string& clientId, const std::string& clientSecret,
                           const std::string& scope);
  bool parseWorkflowResultForLUMO(const std::string& workflow, std::string& url);
  std::string getWorkflowresultFromMap(int32_t number);
  bool addWorkflowresultToMap(int32_t number, const std::string& workflow);
  void sendKORErrorEvent(const std::string& api, const std::string& errorType,
                         const std::string& errorDescription);

  void ProfileReadyCallback(zelvo::korcontroller::RequestId requestId);
  void WorkflowReadyCallback(zelvo::korcontroller::RequestId requestId);
  void GetTeskAccessTokenProfileNotifier(zelvo::korcontroller::RequestId requestId);

  const std::unique_ptr<KORWrapperHost> host_;
  const KORWrapperLimits limits_;

  std::mutex callersMutex_;
  std::condition_variable callersLeft_;
  int callers_ = 0;        // guarded by callersMutex_
  bool closing_ = false;   // guarded by callersMutex_

  std::unique_ptr<zelvo::kor::KorAppLibConfig> config_;
  std::unique_ptr<KORAsyncAPIManager> apiManager_;
  NamedLock workflowLock_{""};
  std::map<int32_t, std::string> workflowResults_;  // guarded by workflowLock_
  // 0 until first asked, then one of the user profile's network states.
  std::atomic<int32_t> networkState_{0};
  // Last: destroyed first, while everything its request threads' callbacks use is still here.
  std::unique_ptr<zelvo::korcontroller::KorController> controller_;
};

}  // namespace signin

#endif  // SIGNIN_KOR_WRAPPER_H_
