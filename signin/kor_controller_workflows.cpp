// The sign-in controller's side of web workflows: announcing one (with a jump address where it
// asks for an authenticated start), handing its outcome to the library and continuing the
// request it belongs to.

#include <json/json.h>

#include <exception>
#include <utility>
#include <vector>

#include "identity/core/kor_status_code.h"
#include "identity/core/workflow_entity.h"
#include "identity/infra/text_encoding.h"
#include "signin/kor_controller.h"
#include "signin/kor_controller_shared.h"
#include "signin/log_masking.h"

namespace zelvo::korcontroller {
namespace {

using kor::KorStatusCode;
using kor::internal::Logger;

// Comparisons with this code check both value and category, so an equal number from another error
// category does not pass as success.
const std::error_code& Success() {
  static const std::error_code success = make_error_code(KorStatusCode::kSuccess);
  return success;
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// Gives an empty string for empty or malformed text and for a token that is missing or not a
// string. The isObject test must come before the lookup, because JsonCpp does not accept a member
// lookup on an array or a plain value.
std::string ExtractAccessToken(const std::string& tokenResponse) {
  if (tokenResponse.empty()) return "";
  Json::Value value;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(tokenResponse.data(), tokenResponse.data() + tokenResponse.size(), &value,
                     &errors) ||
      !value.isObject() || !value["access_token"].isString()) {
    return "";
  }
  return value["access_token"].asString();
}

// kRetry runs the request again without the workflow's outcome, kReport hands out the result it
// already has, and kContinue runs it again with the outcome stored.
enum class ContinueMode { kRetry, kReport, kContinue };

// A plain substring search in which the first match wins: a response with both markers retries,
// and one with neither, even an empty one, continues.
ContinueMode ModeOf(const std::string& response) {
  if (Contains(response, "retry_request=true")) return ContinueMode::kRetry;
  if (Contains(response, "retry_request=false")) return ContinueMode::kReport;
  return ContinueMode::kContinue;
}

}  // namespace

// Gives the text of the jump member, or an empty string, which callers take as no address. A
// number under jump counts as missing.
std::string KorController::ParseJumpUrl(const std::string& continueResponse) {
  if (continueResponse.empty()) return "";
  // JsonCpp reports most bad input through its return value but throws on some, such as nesting
  // beyond its limit. Both ways end in a log entry and an empty string.
  try {
    Json::Value value;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(continueResponse.data(), continueResponse.data() + continueResponse.size(),
                       &value, &errors)) {
      if (Logger* logger = ControllerLogger()) {
        logger->Error("", "%s: Parsing jump url was unsuccessful : %s", "ParseJumpUrl",
                      errors.c_str());
      }
      return "";
    }
    return value.isObject() && value["jump"].isString() ? value["jump"].asString() : "";
  } catch (const std::exception& error) {
    if (Logger* logger = ControllerLogger()) {
      logger->Error("", "%s: Exception occured in parsing jump url : %s", "ParseJumpUrl",
                    error.what());
    }
    return "";
  }
}

// Makes up to two attempts: first with the cached access token, then with a fresh one. Empty means
// that both failed, and the caller then keeps the workflow's own entry address.
std::string KorController::CreateJumpUrl(const std::string& clientId,
                                         const std::string& encodedEntryUrl,
                                         const std::string& scope,
                                         const std::string& responseType) {
  const auto jumpWith = [&](const std::string& accessToken) -> std::string {
    const auto continued =
        korAppLib_->TeskContinueToken(accessToken, clientId, scope, encodedEntryUrl, responseType);
    // A success status does not guarantee a body, so the result pointer is tested before it is
    // read.
    if (continued.status != Success() || !continued.result || continued.result->response.empty()) {
      return "";
    }
    return ParseJumpUrl(continued.result->response);
  };
  std::string jumpUrl;
  const auto cached = korAppLib_->TeskCachedAccessToken();
  if (cached.status == Success() && cached.result && !cached.result->empty()) {
    jumpUrl = jumpWith(*cached.result);
  }
  // Also reached when a cached token existed but gave no address, so a stale token costs one extra
  // round and not the authenticated start.
  if (jumpUrl.empty()) {
    const auto fresh = korAppLib_->TeskAccessToken();
    if (fresh.status == Success() && fresh.result && !fresh.result->response.empty()) {
      const std::string accessToken = ExtractAccessToken(fresh.result->response);
      if (!accessToken.empty()) jumpUrl = jumpWith(accessToken);
    }
  }
  return jumpUrl;
}

// Reads the workflow, swaps in a jump address where one is wanted and possible, records the
// workflow for the request and only then calls back. After shutdown, without a callback or with
// unreadable text it returns with nothing recorded, so no instance id points to a workflow that
// was never announced.
void KorController::NotifyWorkflow(const std::shared_ptr<Request>& request,
                                   const RequestCallback& callback, const std::string& workflow) {
  if (GetControllerState() == SHUTDOWN_STATE) return;
  if (!request || !callback) {
    if (Logger* logger = ControllerLogger()) {
      logger->Error("", "%s: Did not notify WF either bad request or app is headless",
                    "NotifyWorkflow");
    }
    return;
  }
  if (Logger* logger = ControllerLogger()) {
    logger->Info("%s: request id: %lu api: %d spinner?: %s", "NotifyWorkflow",
                 static_cast<unsigned long>(request->requestId), static_cast<int>(request->api),
                 request->spinner ? "yes" : "no");
  }
  bool readable = false;
  const std::unique_ptr<kor::internal::WorkflowEntity> entity =
      kor::internal::WorkflowEntity::Deserialize(workflow, readable);
  if (!readable || !entity) {
    if (Logger* logger = ControllerLogger()) {
      logger->Error("", "%s: Workflow could not be deserialised : %s", "NotifyWorkflow",
                    MaskQueryValues(workflow).c_str());
      logger->Debug("%s:  Workflow could not be deserialised : Discard wf", "NotifyWorkflow");
    }
    return;
  }

  // Starts as the received text and is replaced only once a jump address exists, so a failed
  // attempt still announces the workflow with its original entry address.
  std::string announced = workflow;
  const kor::internal::InitialAuthEntity* initialAuth = entity->GetInitialAuth();
  if (appMode_ != 1 && initialAuth != nullptr && !initialAuth->GetClientId().empty() &&
      !initialAuth->GetScope().empty()) {
    std::string encodedEntryUrl;
    // The entry address travels as a parameter of the continue request, so characters such as &
    // and = must be encoded or they would split it.
    kor::internal::FormUrlEncode(entity->GetEntryUrl().c_str(), encodedEntryUrl);
    const std::string jumpUrl =
        CreateJumpUrl(initialAuth->GetClientId(), encodedEntryUrl, initialAuth->GetScope(), "token");
    if (!jumpUrl.empty()) {
      // The jump address already stands for the authenticated start, so the initial auth data is
      // removed with it. Do not read initialAuth after this.
      entity->SetEntryUrl(jumpUrl);
      entity->SetInitialAuth(nullptr);
      entity->Serialize(announced);
    } else if (Logger* logger = ControllerLogger()) {
      logger->Error("", "%s: Error creating jump url : %s", "NotifyWorkflow",
                    MaskQueryValues(workflow).c_str());
    }
  }

  // Recorded before the callback, because the application may fetch the workflow from inside it.
  // The instance id is what later leads ContinueRequestAfterWorkflow back to this request.
  requestMap_->AddWorkflowInstance(entity->GetInstanceId(), request->requestId);
  requestMap_->AddWorkflow(request, std::move(announced));
  requestMap_->ClearSpinner(request);
  callback(request->requestId);
}

// A failure is logged but not handled here: the caller gets the library's result unchanged and
// must check its status.
KorController::AuthorizationResult KorController::ProcessAuthorizationResultSync(
    const kor::WorkflowResult& result) {
  AuthorizationResult processed = korAppLib_->ProcessAuthorizationResult(result);
  if (processed.status != Success()) {
    if (Logger* logger = ControllerLogger()) {
      logger->Error("", "%s: Failed Process Authorization(sync): %d",
                    "ProcessAuthorizationResultSync", processed.status.value());
    }
  }
  return processed;
}

// Finds the request through the workflow's instance id and retries, reports or continues it as the
// response asks. The state is read under the lock, so shutdown cannot begin between the check and
// the new run. The mutex is not recursive, so code called from here must not lock it again on this
// thread.
void KorController::ContinueRequestAfterWorkflow(const kor::WorkflowResult& result) {
  const std::lock_guard lock(ControllerRequestMutex());
  if (GetControllerState() == SHUTDOWN_STATE) return;
  const std::shared_ptr<Request> request =
      requestMap_->GetRequest(requestMap_->GetRequestIdForInstance(result.GetInstanceId()));
  // An instance id that leads to no request is dropped without a log entry.
  if (!request) return;
  if (Logger* logger = ControllerLogger()) {
    logger->Info("%s: invoked on request id: %lu api: %d", "ContinueRequestAfterWorkflow",
                 static_cast<unsigned long>(request->requestId), static_cast<int>(request->api));
  }
  const ContinueMode mode = ModeOf(result.GetResponse());
  auto next = std::make_unique<kor::WorkflowResult>(result);
  const bool signIn = request->api == RequestDataAPI::kSignIn;
  // Only a sign-in that continues turns into a sign-out. With retry_request=false the word signout
  // has no effect, and a token request keeps its own result.
  if (signIn && mode == ContinueMode::kContinue && Contains(result.GetResponse(), "signout")) {
    next = SignOutWithoutConfirmationWorkflowResult();
  }
  switch (mode) {
    // The copy in next is dropped here, so the new run does not see this workflow's outcome.
    case ContinueMode::kRetry:
      // The new run counts as the one that announced the workflow: a sign-in starts afresh.
      --request->runCount;
      requestMap_->ExecuteRequest(request);
      break;
    case ContinueMode::kReport:
      NotifyData(request, request->dataCallback);
      // A sign-in is also reported to the application's data callback, after the request's own
      // one.
      if (signIn) NotifyData(request, appDataCallback_);
      break;
    case ContinueMode::kContinue:
      // Stored before the run starts, so that the run can find it.
      requestMap_->StoreWorkflowResult(request, std::move(next));
      requestMap_->ExecuteRequest(request);
      break;
  }
}

// Null when the id leads to no request. Goes straight to the request map without taking
// ControllerRequestMutex.
std::unique_ptr<kor::WorkflowResult> KorController::TakeWorkflowResultForTesting(
    RequestId requestId) {
  const std::shared_ptr<Request> request = requestMap_->GetRequest(requestId);
  return request ? requestMap_->TakeWorkflowResult(request) : nullptr;
}

}  // namespace zelvo::korcontroller
