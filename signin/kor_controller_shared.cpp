/*
 * Keeps the process-wide state and request lock as function-local statics, which C++ builds on
 * first call and in a thread-safe way, so no controller depends on the initialization order of
 * other files. The two result functions copy from constants built the same way.
 */
#include "signin/kor_controller_shared.h"

#include "identity/core/kor_lib_factory.h"

namespace zelvo::korcontroller {
namespace {

constexpr char kClassTag[] = "KorController";
constexpr char kMockedWorkflowType[] = "MOCKED_WORKFLOW";

}  // namespace

std::atomic<int32_t>& ControllerStateValue() {
  static std::atomic<int32_t> state{0};
  return state;
}

std::mutex& ControllerRequestMutex() {
  static std::mutex mutex;
  return mutex;
}

kor::internal::Logger* ControllerLogger() {
  return kor::internal::KorLibFactory::GetLogger(kClassTag);
}

std::unique_ptr<kor::WorkflowResult> SignInUserWorkflowResult() {
  // Built once and never handed out itself: the caller owns the copy and may change or move it
  // without affecting later sign-ins.
  static const kor::WorkflowResult signIn(
      "signin_user", "signin_user", "1", kMockedWorkflowType,
      "kor_lib://workflow_result?trigger_code=signin_menu_click");
  return std::make_unique<kor::WorkflowResult>(signIn);
}

std::unique_ptr<kor::WorkflowResult> SignOutWithoutConfirmationWorkflowResult() {
  static const kor::WorkflowResult signOut(
      "signout_user_without_confirmation", "signout_user_without_confirmation", "1",
      kMockedWorkflowType, "kor_lib://workflow_result?trigger_code=workflow_module_signout_action");
  return std::make_unique<kor::WorkflowResult>(signOut);
}

}  // namespace zelvo::korcontroller
