#ifndef SIGNIN_KOR_CONTROLLER_H_
#define SIGNIN_KOR_CONTROLLER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "identity/core/api_status_result.h"
#include "identity/core/kor_api_results.h"
#include "identity/core/kor_app_lib.h"
#include "identity/core/kor_records.h"
#include "signin/kor_controller_map_hander.h"
#include "signin/request.h"

namespace zelvo::kor::internal {
class LogPosting;
}

namespace zelvo::korcontroller {

// The process-wide controller state.
enum ControllerState : int32_t {
  kNoControllerState = 0,
  INIT_STATE = 1,
  WORKFLOW_STATE = 2,
  SHUTDOWN_STATE = 3,
};

// The application's controller over the identity library: numbered requests (sign-in, access
// token), each run on a thread of its own, whose results reach the application through the two
// callbacks of InitializeProfileUpdates and are fetched by request id.
//
// Calling order: construct; InitializeProfileUpdates; InitializeWorkflows; requests; destroy.
// Requests made before InitializeWorkflows wait and start when it runs.
//
// Thread safety: any thread. Callbacks run on the request's thread (or on the caller's thread
// of ContinueRequestAfterWorkflow) while the controller may hold its request lock or its
// profile lock: a callback may call the getters (GetProfile, GetTeskAccessToken by id,
// GetWorkflow, GetUserGuid) but must not make requests, continue one, or destroy the
// controller. The destructor waits for every running request, then ends the log upload.
class KorController {
 public:
  struct DeviceIdResult {
    std::error_code status;
    std::string deviceId;
  };
  using ProxyCredentialsResult = kor::APIStatusResult<kor::GetProxyCredentialsApiResult>;
  using AuthorizationResult = kor::APIStatusResult<kor::ProcessAuthResultApiResult>;
  using RequestBody = std::function<void(RequestId)>;

  explicit KorController(const kor::KorAppLibConfig& config);
  ~KorController();
  KorController(const KorController&) = delete;
  KorController& operator=(const KorController&) = delete;

  static ControllerState GetControllerState();

  // Registers the callbacks, starts the log upload and makes the initial profile request.
  // `delayMs` has no effect. Once per controller.
  ProfileResult InitializeProfileUpdates(RequestCallback dataCallback,
                                         RequestCallback workflowCallback, uint32_t delayMs);
  // Sets the display language and starts every queued request.
  void InitializeWorkflows(const kor::AppRuntimeConfig& config);
  // `locale` when it is "xx_YY" in ASCII letters, else "en_US".
  static void GetApplicableLocale(const std::string& locale, std::string& applicable);

  std::error_code SetProxyCredentials(const std::string& user, const std::string& password,
                                      int saveOnDisk);
  ProxyCredentialsResult GetProxyCredentials();

  // The requests; each returns its id, 0 after shutdown began.
  RequestId SignInWithoutSpinner();
  RequestId GetTeskAccessToken(RequestCallback dataCallback, RequestCallback workflowCallback);

  // The newest result of a request: status 1 while it has none, 7 for an unknown id.
  ProfileResult GetProfile(RequestId requestId) const;
  AccessTokenResult GetTeskAccessToken(RequestId requestId) const;
  // The newest workflow text announced for the request, or "".
  std::string GetWorkflow(RequestId requestId) const;
  // The signed-in user's id, or "".
  std::string GetUserGuid() const;
  DeviceIdResult GetDeviceId() const;

  // Hands a finished workflow's outcome to the library.
  AuthorizationResult ProcessAuthorizationResultSync(const kor::WorkflowResult& result);
  // Finds the workflow's request and retries it ("retry_request=true" in the response),
  // reports it finished ("retry_request=false") or runs it again with the outcome.
  void ContinueRequestAfterWorkflow(const kor::WorkflowResult& result);

  // Store a run's result and announce it; called on the request's thread.
  void ProcessProfileResult(RequestId requestId, const ProfileResult& result);
  void ProcessTeskResult(RequestId requestId, const AccessTokenResult& result);

  // Announces a workflow to the application, with a jump address in place of its entry address
  // where it asks for an authenticated start.
  void NotifyWorkflow(const std::shared_ptr<Request>& request, const RequestCallback& callback,
                      const std::string& workflow);
  // A jump address that opens `encodedEntryUrl` signed in for the client, or "".
  std::string CreateJumpUrl(const std::string& clientId, const std::string& encodedEntryUrl,
                            const std::string& scope, const std::string& responseType);
  // The "jump" member of a continue-token response, or "".
  static std::string ParseJumpUrl(const std::string& continueResponse);

  // Test hook: takes the workflow result kept for the request's next run.
  std::unique_ptr<kor::WorkflowResult> TakeWorkflowResultForTesting(RequestId requestId);

 private:
  template <typename R>
  RequestId ExecuteRequest(RequestDataAPI api, RequestCallback dataCallback,
                           RequestCallback workflowCallback, RequestBody body);
  RequestId SignInInternal();
  void SignInBody(RequestId requestId);
  void GetInitialProfile(RequestId requestId);
  void AccessTokenBody(RequestId requestId);

  void NotifyData(const std::shared_ptr<Request>& request, const RequestCallback& callback);
  void NotifyProfileData(const std::shared_ptr<Request>& request);
  void NotifyWorkflowBeforeData(const std::shared_ptr<Request>& request,
                                const RequestCallback& callback, const std::string& workflow);
  // The caller holds profileMutex_.
  void LogCurrentUser(const std::string& label) const;

  std::shared_ptr<const kor::GetKorProfileResult> LatestResult() const;
  void SetLatestResult(std::shared_ptr<const kor::GetKorProfileResult> result);

  const int32_t appMode_;
  std::atomic<int32_t> signInState_{1};
  bool configRejected_ = false;
  // Written by InitializeProfileUpdates before any request runs.
  RequestCallback appDataCallback_;
  RequestCallback appWorkflowCallback_;

  std::mutex profileMutex_;
  std::error_code latestStatus_;  // guarded by profileMutex_
  // Its own leaf lock, so that GetUserGuid never waits for a callback under profileMutex_.
  mutable std::mutex latestResultMutex_;
  std::shared_ptr<const kor::GetKorProfileResult> latestResult_;  // guarded by latestResultMutex_

  std::unique_ptr<kor::internal::LogPosting> logPosting_;
  std::unique_ptr<KorControllerMapHander> requestMap_;
  std::unique_ptr<kor::KorAppLib> korAppLib_;
};

}  // namespace zelvo::korcontroller

#endif  // SIGNIN_KOR_CONTROLLER_H_
