// The sign-in controller's requests: making and numbering them, the bodies their runs execute,
// and how each result is stored and announced.

#include <json/json.h>

#include <exception>
#include <stdexcept>
#include <utility>

#include "identity/core/kor_lib_factory.h"
#include "identity/core/kor_status_code.h"
#include "identity/infra/in_memory_storage.h"
#include "identity/infra/thread_wrapper.h"
#include "signin/kor_controller.h"
#include "signin/kor_controller_shared.h"
#include "signin/log_masking.h"
#include "signin/proxy_auth_workflow.h"

namespace zelvo::korcontroller {
namespace {

using kor::KorStatusCode;
using kor::internal::GetProfileType;
using kor::internal::KorLibFactory;
using kor::internal::Logger;

// signInState_ starts at 1 and takes this value once a run finds a session device token. In this
// file it only decides whether a first sign-in run logs a warning.
constexpr int32_t kSessionSignedIn = 3;

// Built once, on first use; later calls share the object, so comparisons need no new error code.
const std::error_code& Success() {
  static const std::error_code success = make_error_code(KorStatusCode::kSuccess);
  return success;
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

// An answer with an error status still has to carry a result object, as the profile part comes
// from there. One without it throws before anything is stored or announced.
ProfileResult ConvertFromKorProfileResultInternal(
    const kor::APIStatusResult<kor::internal::GetKorProfileResultInternal>& answer) {
  if (!answer.result) {
    if (Logger* logger = ControllerLogger()) {
      logger->Error("", "%s: Fatal Error - Bad input data", "ConvertFromKorProfileResultInternal");
    }
    throw std::runtime_error("Bad input data");
  }
  return {answer.status, answer.result->GetResult()};
}

// The "userId" of a profile's user information, or "".
std::string UserIdOf(const kor::KorProfile& profile) {
  Json::Value info;
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::string& text = profile.GetUserInfo();
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // The order of the tests matters: info["userId"] may be applied only to an object, so isObject
  // comes first. A missing member reads as null and fails isString. {"userId":"u1"} gives "u1",
  // while {"userId":7} and [] give "".
  if (text.empty() || !reader->parse(text.data(), text.data() + text.size(), &info, &errors) ||
      !info.isObject() || !info["userId"].isString()) {
    return "";
  }
  return info["userId"].asString();
}

// The newest result of the request; a request of the other kind is refused, as an unknown id
// is, with status 7: the caller gets a value, not the map's exception.
template <typename R>
R ResultOrRefusal(const KorControllerMapHander& requests, RequestId requestId) {
  try {
    // Copies the result, so the caller's value stays as it is when a later run adds a newer one.
    return *requests.GetResult<R>(requestId);
  } catch (const std::runtime_error&) {
    return {make_error_code(KorStatusCode::kInvalidNotificationId), nullptr};
  }
}

}  // namespace

// Numbers a request, puts it in the table and, once workflows are initialized, starts its first
// run. R fixes the kind of result the request accepts: AddResult and GetResult throw for the other
// one.
template <typename R>
RequestId KorController::ExecuteRequest(RequestDataAPI api, RequestCallback dataCallback,
                                        RequestCallback workflowCallback, RequestBody body) {
  // Held from the state check to the launch, so that creating a request and deciding whether to
  // start it form one step for everyone using this lock.
  const std::lock_guard lock(ControllerRequestMutex());
  if (GetControllerState() == SHUTDOWN_STATE) return 0;
  const RequestId id = requestMap_->NextRequestId();
  if (Logger* logger = ControllerLogger()) {
    logger->Info("%s: request id: %lu api: %d data?: %s workflow?: %s", "ExecuteRequest",
                 static_cast<unsigned long>(id), static_cast<int>(api),
                 YesNo(static_cast<bool>(dataCallback)), YesNo(static_cast<bool>(workflowCallback)));
  }
  // Captures by value and copies `body` into each run, because the launcher is called again when a
  // request continues after a workflow.
  RequestLauncher launcher = [id, body = std::move(body)] {
    return kor::internal::threading::ThreadWrapper::RunAsync([id, body] { body(id); }, "");
  };
  const std::shared_ptr<Request> request = requestMap_->AddRequest<R>(
      id, std::move(dataCallback), std::move(workflowCallback), api, std::move(launcher));
  // Before WORKFLOW_STATE the request just stays in the table with a run count of 0, which is how
  // RunQueuedRequests recognizes it. Once started, the run may announce its result before the
  // caller has received the id.
  if (GetControllerState() == WORKFLOW_STATE) requestMap_->ExecuteRequest(request);
  return id;
}

RequestId KorController::SignInWithoutSpinner() {
  if (Logger* logger = ControllerLogger()) logger->Info("%s: invoked", "SignInWithoutSpinner");
  return SignInInternal();
}

// The request has no callbacks of its own, so its workflows go to appWorkflowCallback_. The body
// captures `this`, which relies on the destructor waiting for the runs.
RequestId KorController::SignInInternal() {
  return ExecuteRequest<ProfileResult>(RequestDataAPI::kSignIn, nullptr, nullptr,
                                       [this](RequestId id) { SignInBody(id); });
}

// Chooses the library route by run count. The first run asks for device token and profile; a later
// one goes on only with a session device token and passes the kept workflow outcome along. Either
// answer goes through ProcessProfileResult.
void KorController::SignInBody(RequestId requestId) {
  const std::shared_ptr<Request> request = requestMap_->GetRequest(requestId);
  if (!request) return;
  int32_t sequence = 0;
  kor::APIStatusResult<kor::internal::GetKorProfileResultInternal> answer;
  // ExecuteRequest raises the count before launching, so the first run reads 1 here, not 0.
  if (request->runCount == 1) {
    if (signInState_ == kSessionSignedIn) {
      if (Logger* logger = ControllerLogger()) {
        logger->Warn("", "%s: SignIn before SignOut?", "operator()");
      }
    }
    answer = korAppLib_->GetLatestKorProfile(SignInUserWorkflowResult(), &sequence,
                                             kor::internal::kGetDeviceTokenAndProfile);
  } else {
    // A later run continues a finished workflow: without a session device token the sign-in
    // did not happen, and the application's own time limit ends its wait.
    if (korAppLib_->GetInMemoryStorage().GetDeviceToken().empty()) return;
    signInState_ = kSessionSignedIn;
    // Taking the outcome empties the request's slot, so a further run cannot hand the same one to
    // the library again.
    answer = korAppLib_->GetLatestKorProfile(requestMap_->TakeWorkflowResult(request), &sequence,
                                             kor::internal::kGetAuthenticatedProfile);
  }
  ProcessProfileResult(requestId, ConvertFromKorProfileResultInternal(answer));
}

// Unlike SignInBody, this picks its route by the session device token alone, whatever the run
// count. Without a token it does not give up but asks for device token and profile.
void KorController::GetInitialProfile(RequestId requestId) {
  const std::shared_ptr<Request> request = requestMap_->GetRequest(requestId);
  if (!request) return;
  // Null unless a finished workflow's outcome was kept for this run.
  std::unique_ptr<kor::WorkflowResult> pending = requestMap_->TakeWorkflowResult(request);
  int32_t sequence = 0;
  GetProfileType route = kor::internal::kGetDeviceTokenAndProfile;
  if (!korAppLib_->GetInMemoryStorage().GetDeviceToken().empty()) {
    signInState_ = kSessionSignedIn;
    route = kor::internal::kGetAuthenticatedProfile;
  }
  ProcessProfileResult(requestId, ConvertFromKorProfileResultInternal(korAppLib_->GetLatestKorProfile(
                                      std::move(pending), &sequence, route)));
}

// Stores the result first, so that a callback can already fetch it by id, then announces either a
// workflow or the profile data, not both. With text "x" the application gets the workflow "x";
// with empty text and status success the profile becomes the latest one and the data is announced.
void KorController::ProcessProfileResult(RequestId requestId, const ProfileResult& result) {
  // Once shutdown has begun, a late result is dropped: neither stored nor announced.
  if (GetControllerState() == SHUTDOWN_STATE) return;
  // Held through the callbacks, so that two profile results cannot interleave their storing and
  // announcing.
  const std::lock_guard lock(profileMutex_);
  const std::shared_ptr<Request> request =
      requestMap_->AddResult<ProfileResult>(requestId, std::make_shared<const ProfileResult>(result));
  request->notifyEnabled = true;

  std::string workflow = result.result ? result.result->GetText() : "";
  // The library's own text wins; the proxy workflow fills in only when there is none.
  if (workflow.empty() && result.status == make_error_code(KorStatusCode::kProxyAuthenticationRequired)) {
    workflow = ProxyAuthWorkflow();
  }
  if (!workflow.empty()) {
    // The application-wide callback comes first here, the request's own second; ProcessTeskResult
    // has it the other way round.
    NotifyWorkflow(request, appWorkflowCallback_ ? appWorkflowCallback_ : request->workflowCallback,
                   workflow);
    // Leaves before the latest result is touched: a result that still asks for a workflow does not
    // replace the known profile, even with status success.
    return;
  }
  // A failure keeps the previous profile, so GetUserGuid goes on answering for the last successful
  // one.
  if (result.status == Success() && result.result) {
    latestStatus_ = result.status;
    SetLatestResult(result.result);
    LogCurrentUser("SignIn");
  }
  NotifyProfileData(request);
}

RequestId KorController::GetTeskAccessToken(RequestCallback dataCallback,
                                            RequestCallback workflowCallback) {
  if (Logger* logger = ControllerLogger()) {
    logger->Info("%s: invoked data?: %s workflow?: %s", "GetTeskAccessToken",
                 YesNo(static_cast<bool>(dataCallback)), YesNo(static_cast<bool>(workflowCallback)));
  }
  return ExecuteRequest<AccessTokenResult>(RequestDataAPI::kAccessToken, std::move(dataCallback),
                                           std::move(workflowCallback),
                                           [this](RequestId id) { AccessTokenBody(id); });
}

// Each run does the same thing: the run count is not looked at and no kept workflow outcome is
// taken.
void KorController::AccessTokenBody(RequestId requestId) {
  ProcessTeskResult(requestId, korAppLib_->TeskAccessToken());
}

// Stores the token result, then chooses what to announce and in which order. Success sends the
// data first and then a workflow, if there is one. A failure with a workflow, or one that needs
// proxy authentication, goes through NotifyWorkflowBeforeData; other failures send the data alone,
// so that the application learns the status.
void KorController::ProcessTeskResult(RequestId requestId, const AccessTokenResult& result) {
  if (GetControllerState() == SHUTDOWN_STATE) return;
  const std::shared_ptr<Request> request = requestMap_->AddResult<AccessTokenResult>(
      requestId, std::make_shared<const AccessTokenResult>(result));
  const std::string workflow = result.result ? result.result->workflow : "";
  request->notifyEnabled = true;
  const RequestCallback& workflowCallback =
      request->workflowCallback ? request->workflowCallback : appWorkflowCallback_;
  if (Logger* logger = ControllerLogger()) {
    logger->Info("%s: request id: %lu api: %d status: %d workflow?: %s spinner?: %s",
                 "ProcessTeskResult", static_cast<unsigned long>(requestId),
                 static_cast<int>(request->api), result.status.value(), YesNo(!workflow.empty()),
                 YesNo(requestMap_->HasSpinnerCallback(request)));
  }
  if (result.status == Success()) {
    NotifyData(request, request->dataCallback);
    // Success can still carry a workflow; the token is announced without waiting for it.
    if (!workflow.empty()) NotifyWorkflow(request, workflowCallback, workflow);
  } else if (result.status == make_error_code(KorStatusCode::kProxyAuthenticationRequired)) {
    // Tested before the result's own workflow, so a proxy failure shows the proxy workflow even
    // when the result brings another.
    NotifyWorkflowBeforeData(request, workflowCallback, ProxyAuthWorkflow());
  } else if (!workflow.empty()) {
    NotifyWorkflowBeforeData(request, workflowCallback, workflow);
  } else {
    NotifyData(request, request->dataCallback);
  }
}

ProfileResult KorController::GetProfile(RequestId requestId) const {
  if (Logger* logger = ControllerLogger()) {
    logger->Info("%s: request %lu recieved", "GetProfile", static_cast<unsigned long>(requestId));
  }
  // Does not wait for the run: a request still under way gives the pending status, or its previous
  // result if it has one.
  const ProfileResult result = ResultOrRefusal<ProfileResult>(*requestMap_, requestId);
  if (Logger* logger = ControllerLogger()) {
    logger->Info("%s: request %lu returned status %d", "GetProfile",
                 static_cast<unsigned long>(requestId), result.status.value());
  }
  return result;
}

AccessTokenResult KorController::GetTeskAccessToken(RequestId requestId) const {
  if (Logger* logger = ControllerLogger()) {
    logger->Info("%s: request %lu recieved", "GetTeskAccessToken",
                 static_cast<unsigned long>(requestId));
  }
  // The overload with an id looks only for access-token results; the id of a sign-in request
  // yields status 7 and a null result.
  const AccessTokenResult result = ResultOrRefusal<AccessTokenResult>(*requestMap_, requestId);
  if (Logger* logger = ControllerLogger()) {
    logger->Info("%s: request %lu returned status %d", "GetTeskAccessToken",
                 static_cast<unsigned long>(requestId), result.status.value());
  }
  return result;
}

std::string KorController::GetWorkflow(RequestId requestId) const {
  if (Logger* logger = ControllerLogger()) {
    logger->Info("%s: request %lu recieved", "GetWorkflow", static_cast<unsigned long>(requestId));
  }
  std::string workflow;
  try {
    workflow = requestMap_->GetWorkflow(requestId);
  } catch (const std::exception&) {
    workflow.clear();
  }
  if (Logger* logger = ControllerLogger()) {
    // Masking and the cut at 80 characters apply to the log line only; the caller gets the whole
    // text.
    logger->Info("%s: request %lu returned workflow %-.80s...", "GetWorkflow",
                 static_cast<unsigned long>(requestId), MaskQueryValues(workflow).c_str());
  }
  return workflow;
}

// The template's body is visible only in this source file, so calls to the profile kind from
// elsewhere need this instantiation to link. GetTeskAccessToken above instantiates the
// access-token kind implicitly.
template RequestId KorController::ExecuteRequest<ProfileResult>(RequestDataAPI, RequestCallback,
                                                               RequestCallback, RequestBody);

// The temporary shared_ptr lives until the whole expression ends, so the profile stays valid even
// if another thread sets a newer result meanwhile.
std::string KorController::GetUserGuid() const { return UserIdOf(LatestResult()->GetProfile()); }

KorController::DeviceIdResult KorController::GetDeviceId() const {
  std::string deviceId = KorLibFactory::GetIdentifierForTESKInteraction(false);
  // Worked out before the id is moved into the return value, since a moved-from string could no
  // longer be tested.
  const KorStatusCode status = deviceId.empty() ? KorStatusCode::kGenericFailure
                                                : KorStatusCode::kSuccess;
  return {make_error_code(status), std::move(deviceId)};
}

}  // namespace zelvo::korcontroller
