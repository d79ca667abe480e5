/*
 * Builds a workflow entity from the header's fixed proxy constants and returns it as serialized
 * text; it takes no input and keeps no state.
 */
#include "signin/proxy_auth_workflow.h"

#include "identity/core/workflow_entity.h"

namespace zelvo::korcontroller {

std::string ProxyAuthWorkflow() {
  const kor::internal::WorkflowEntity workflow(
      kProxyAuthWorkflowType, "1", kProxyAuthWorkflowId, kProxyAuthWorkflowInstanceId, "", "",
      false, kor::internal::ABORT, nullptr, "", nullptr, nullptr, nullptr, nullptr);
  std::string text;
  workflow.Serialize(text);
  return text;
}

}  // namespace zelvo::korcontroller
