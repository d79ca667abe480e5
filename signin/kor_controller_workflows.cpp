// The sign-in controller's side of web workflows: announcing one to the application.

#include "identity/core/workflow_entity.h"
#include "signin/kor_controller.h"
#include "signin/kor_controller_shared.h"

namespace zelvo::korcontroller {

using kor::internal::Logger;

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
                    workflow.c_str());
      logger->Debug("%s:  Workflow could not be deserialised : Discard wf", "NotifyWorkflow");
    }
    return;
  }
  requestMap_->AddWorkflowInstance(entity->GetInstanceId(), request->requestId);
  requestMap_->AddWorkflow(request, workflow);
  requestMap_->ClearSpinner(request);
  callback(request->requestId);
}

}  // namespace zelvo::korcontroller
