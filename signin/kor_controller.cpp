/*
 * Runs the life of the sign-in controller and passes finished requests on to the application's
 * callbacks. Construction configures the library, InitializeProfileUpdates stores the callbacks
 * and issues the sign-in request, InitializeWorkflows applies the locale and runs the queued
 * requests, and the destructor shuts down and waits for the requests to end. The controller state
 * is kept outside the object and is checked before a data callback is made. The latest status and
 * the latest result are guarded by separate locks.
 */
#include "signin/kor_controller.h"

#include <cctype>
#include <utility>
#include <vector>

#include "identity/core/kor_lib_factory.h"
#include "identity/core/kor_log_upload_context.h"
#include "identity/core/kor_status_code.h"
#include "identity/infra/log_posting.h"
#include "identity/infra/logger.h"
#include "identity/infra/text_encoding.h"
#include "identity/infra/text_utils.h"
#include "signin/kor_controller_shared.h"

namespace zelvo::korcontroller {
namespace {

using kor::KorStatusCode;
using kor::internal::KorLibFactory;
using kor::internal::Logger;

// The size test comes first because it makes the two index reads valid. The casts are needed since
// the character functions are undefined for negative values. With islower, "en" passes and "eN"
// fails on its second letter.
bool IsAsciiLetterPair(const std::string& part, int (*isCase)(int)) {
  return part.size() == 2 && std::isalpha(static_cast<unsigned char>(part[0])) &&
         std::isalpha(static_cast<unsigned char>(part[1])) &&
         isCase(static_cast<unsigned char>(part[0])) && isCase(static_cast<unsigned char>(part[1]));
}

std::shared_ptr<kor::GetKorProfileResult> StatusOnlyResult(KorStatusCode status) {
  return std::make_shared<kor::GetKorProfileResult>(make_error_code(status));
}

}  // namespace

KorController::KorController(const kor::KorAppLibConfig& config)
    : appMode_(config.AppMode),
      latestStatus_(make_error_code(KorStatusCode::kProfileResultPending)),
      latestResult_(StatusOnlyResult(KorStatusCode::kProfileResultPending)),
      requestMap_(std::make_unique<KorControllerMapHander>()),
      korAppLib_(std::make_unique<kor::KorAppLib>()) {
  // A constructor has no return value, so a refused configuration is only remembered here and
  // reported by InitializeProfileUpdates.
  configRejected_ =
      korAppLib_->SetConfig(config).status != make_error_code(KorStatusCode::kSuccess);
  ControllerStateValue() = INIT_STATE;
}

KorController::~KorController() {
  {
    // InitializeWorkflows holds the same mutex while it changes the state and runs the queue, so
    // shutdown comes either before or after that whole step.
    const std::lock_guard lock(ControllerRequestMutex());
    ControllerStateValue() = SHUTDOWN_STATE;
  }
  if (Logger* logger = ControllerLogger()) {
    logger->Info("-------- Terminating session logs --------");
  }
  KorLibFactory::SetShutdownState();
  // Runs that end now find SHUTDOWN_STATE and call nobody.
  requestMap_->WaitForAllRequests();
  // Log posting ends after the requests have finished. The pointer is null if
  // InitializeProfileUpdates was not called or stopped at a rejected configuration.
  if (logPosting_) logPosting_->Stop();
}

ControllerState KorController::GetControllerState() {
  return static_cast<ControllerState>(ControllerStateValue().load());
}

// Returns the status and profile known at that moment, while later news goes through the
// callbacks. An empty workflowCallback makes the application headless.
ProfileResult KorController::InitializeProfileUpdates(RequestCallback dataCallback,
                                                      RequestCallback workflowCallback,
                                                      uint32_t /*delayMs*/) {
  if (Logger* logger = ControllerLogger()) {
    logger->Info("%s: invoked and running in %s mode", "InitializeProfileUpdates",
                 workflowCallback ? "headed" : "headless");
  }
  // Both callbacks are stored before the sign-in request is issued, because that request may
  // already notify through them.
  appDataCallback_ = std::move(dataCallback);
  appWorkflowCallback_ = std::move(workflowCallback);

  // A rejected configuration starts neither log posting nor sign-in. Three codes are involved: the
  // stored status becomes kProfileDenied, the stored result holds kUnhandledError, and the caller
  // gets kWorkflowRequired together with a kUnhandledError result.
  if (configRejected_) {
    {
      const std::lock_guard lock(profileMutex_);
      latestStatus_ = make_error_code(KorStatusCode::kProfileDenied);
    }
    SetLatestResult(StatusOnlyResult(KorStatusCode::kUnhandledError));
    return {make_error_code(KorStatusCode::kWorkflowRequired),
            StatusOnlyResult(KorStatusCode::kUnhandledError)};
  }

  logPosting_ = std::make_unique<kor::internal::LogPosting>(
      std::make_shared<kor::internal::KorLogUploadContext>());
  logPosting_->Start();

  ExecuteRequest<ProfileResult>(RequestDataAPI::kSignIn, nullptr, nullptr,
                                [this](RequestId id) { GetInitialProfile(id); });

  // LatestResult takes latestResultMutex_ while this lock is held, so the order is profileMutex_
  // first; code taking them the other way round could deadlock.
  const std::lock_guard lock(profileMutex_);
  const std::shared_ptr<const kor::GetKorProfileResult> latest = LatestResult();
  // The caller gets a new object built from the latest profile and status, not the shared one,
  // which is const.
  ProfileResult initial{latestStatus_, std::make_shared<kor::GetKorProfileResult>(
                                           "", latest->GetProfile(), latest->GetStatus())};
  if (Logger* logger = ControllerLogger()) {
    logger->Info("%s: Initial internal status = %d", "InitializeProfileUpdates",
                 latestStatus_.value());
  }
  LogCurrentUser("CachedNotValidated");
  return initial;
}

void KorController::InitializeWorkflows(const kor::AppRuntimeConfig& config) {
  if (Logger* logger = ControllerLogger()) logger->Info("%s: invoked", "InitializeWorkflows");
  const std::lock_guard lock(ControllerRequestMutex());
  ControllerStateValue() = WORKFLOW_STATE;
  std::string locale;
  GetApplicableLocale(config.GetLocale(), locale);
  korAppLib_->SetAppRuntimeConfig(
      kor::AppRuntimeConfig(locale, config.GetAppNameForLocale(), config.GetAppVersionForLocale()));
  // The queue runs last so that the requests find the new state and the runtime configuration
  // already in place.
  requestMap_->RunQueuedRequests();
}

// Accepts two lower-case letters, an underscore and two upper-case letters. "en_US" passes;
// "en-US" has five characters but does not split at an underscore, and "eng_U" splits into parts
// of the wrong length, so both fall back to "en_US".
void KorController::GetApplicableLocale(const std::string& locale, std::string& applicable) {
  // isalpha/islower/isupper under the "C" locale count only the ASCII letters.
  bool valid = locale.size() == 5;
  if (valid) {
    const std::vector<std::string> parts = kor::internal::SplitStringByRegex(locale, "_");
    valid = parts.size() == 2 && IsAsciiLetterPair(parts[0], std::islower) &&
            IsAsciiLetterPair(parts[1], std::isupper);
  }
  if (valid) {
    applicable = locale;
    return;
  }
  if (Logger* logger = ControllerLogger()) {
    logger->Error("", "%s: Locale invalid %s, switching back to fallback locale",
                  "GetApplicableLocale", locale.c_str());
  }
  applicable = "en_US";
}

// Logs a SHA-1 digest so that the raw user ID stays out of the log. A 0 is logged both when there
// is no user and when hashing fails.
void KorController::LogCurrentUser(const std::string& label) const {
  Logger* logger = ControllerLogger();
  if (logger == nullptr) return;
  const std::string userId = GetUserGuid();
  std::string digest;
  if (!userId.empty() && kor::internal::GetHashHexString(kor::internal::kHashSha1, userId, digest)) {
    logger->Info("%s: %s UserID=%s", "LogCurrentUser", label.c_str(), digest.c_str());
  } else {
    logger->Info("%s: %s UserID=0", "LogCurrentUser", label.c_str());
  }
}

std::error_code KorController::SetProxyCredentials(const std::string& user,
                                                   const std::string& password, int saveOnDisk) {
  if (Logger* logger = ControllerLogger()) logger->Info("%s: invoked", "SetProxyCredentials");
  return korAppLib_->SetProxyCredentials(user, password, saveOnDisk != 0);
}

KorController::ProxyCredentialsResult KorController::GetProxyCredentials() {
  if (Logger* logger = ControllerLogger()) logger->Info("%s: invoked", "GetProxyCredentials");
  return korAppLib_->GetProxyCredentials();
}

// Drops the notification silently after shutdown, for a missing request or callback, or when the
// request has notifications turned off. The callback runs on the calling thread and receives only
// the request ID, not the result.
void KorController::NotifyData(const std::shared_ptr<Request>& request,
                               const RequestCallback& callback) {
  if (GetControllerState() == SHUTDOWN_STATE || !request || !request->notifyEnabled || !callback) {
    return;
  }
  if (Logger* logger = ControllerLogger()) {
    logger->Info("%s: request id: %lu api: %d", "NotifyData",
                 static_cast<unsigned long>(request->requestId), static_cast<int>(request->api));
  }
  callback(request->requestId);
}

// The request's own callback runs before the application-wide one. Each passes the checks in
// NotifyData separately, so a request without its own callback still reaches the application, and
// a shutdown between the two suppresses the second.
void KorController::NotifyProfileData(const std::shared_ptr<Request>& request) {
  if (!request) return;
  NotifyData(request, request->dataCallback);
  NotifyData(request, appDataCallback_);
}

void KorController::NotifyWorkflowBeforeData(const std::shared_ptr<Request>& request,
                                             const RequestCallback& callback,
                                             const std::string& workflow) {
  // The callback passed in decides between headed and headless, not the stored
  // appWorkflowCallback_. Without one, a profile request notifies both its own and the
  // application's data callback, and other kinds notify only their own.
  if (callback) {
    NotifyWorkflow(request, callback, workflow);
    if (Logger* logger = ControllerLogger()) {
      logger->Info("%s: Notifying a workflow since its a headed app", "NotifyWorkflowBeforeData");
    }
  } else if (request && request->resultKind == ResultKindOf<ProfileResult>::value) {
    NotifyProfileData(request);
    if (Logger* logger = ControllerLogger()) {
      logger->Info("%s: Ignore notifying a workflow since its a headless app, instead "
                   "NotifyProfileData",
                   "NotifyWorkflowBeforeData");
    }
  } else {
    // The check is needed here although NotifyData has one too, because the argument itself reads
    // a member of the request.
    if (request) NotifyData(request, request->dataCallback);
    if (Logger* logger = ControllerLogger()) {
      logger->Info("%s: Ignore notifying a workflow since its a headless app, instead NotifyData",
                   "NotifyWorkflowBeforeData");
    }
  }
}

// Returns a copy of the pointer, so the caller's result stays alive after SetLatestResult has
// replaced it.
std::shared_ptr<const kor::GetKorProfileResult> KorController::LatestResult() const {
  const std::lock_guard lock(latestResultMutex_);
  return latestResult_;
}

// Replaces the pointer and leaves the old object unchanged, so readers holding it need no lock.
void KorController::SetLatestResult(std::shared_ptr<const kor::GetKorProfileResult> result) {
  const std::lock_guard lock(latestResultMutex_);
  latestResult_ = std::move(result);
}

}  // namespace zelvo::korcontroller
