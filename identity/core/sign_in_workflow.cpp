/*
 * Turns a SignInWorkflowRequest into a serialized workflow: a private helper assembles the entry
 * address, and the public function wraps it in a WorkflowEntity and writes that out.
 */
#include "identity/core/sign_in_workflow.h"

#include <memory>
#include <utility>

#include "identity/core/workflow_entity.h"
#include "identity/infra/text_encoding.h"

namespace zelvo::kor::internal {
namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;

std::string EntryUrl(const SignInWorkflowRequest& request) {
  const std::pair<const char*, std::string> query[] = {
      {"client_id", request.clientId},
      {"response_type", "device"},
      {"device_id", request.deviceId},
      {"redirect_uri", request.interceptUrl},
      {"locale", request.locale.empty() ? "en_US" : request.locale},
  };
  std::string url = request.teskServiceUrl + request.authorizePath;
  // The first pair is joined by '?' and the later ones by '&', so authorizePath must not bring a
  // query of its own.
  char separator = '?';
  for (const auto& [name, value] : query) {
    url += separator;
    url += name;
    url += '=';
    FormUrlEncode(value.c_str(), url);
    separator = '&';
  }
  return url;
}

}  // namespace

bool BuildSignInWorkflow(const SignInWorkflowRequest& request, std::string& workflow) {
  // interceptUrl is used twice, as redirect_uri in the query and as the entity's intercept
  // address; the two have to agree for the browser to end where the workflow waits.
  const WorkflowEntity entity(kSignInWorkflowType, "1", kSignInWorkflowId,
                              kSignInWorkflowInstanceId, EntryUrl(request), request.interceptUrl,
                              false, ABORT, nullptr, "", nullptr, nullptr,
                              std::make_unique<WorkflowDimensions>(kWidth, kHeight), nullptr);
  return entity.Serialize(workflow);
}

}  // namespace zelvo::kor::internal
