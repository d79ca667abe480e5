#ifndef SIGNIN_KOR_CONTROLLER_SHARED_H_
#define SIGNIN_KOR_CONTROLLER_SHARED_H_

// What the sign-in controller's files share: its process-wide state and request lock, its
// logger and the two fixed workflow results. Private to signin/.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "identity/core/kor_records.h"
#include "identity/infra/logger.h"

namespace zelvo::korcontroller {

// One for every controller of the process (ControllerState values).
std::atomic<int32_t>& ControllerStateValue();
// Held by whatever makes, starts or continues requests and by the switches of the state, so
// that no request starts after shutdown began.
std::mutex& ControllerRequestMutex();
// Null once the library is shutting down.
kor::internal::Logger* ControllerLogger();

// Fresh copies of the fixed results: the first run of a sign-in request, and the sign-out a
// finished workflow may ask for.
std::unique_ptr<kor::WorkflowResult> SignInUserWorkflowResult();
std::unique_ptr<kor::WorkflowResult> SignOutWithoutConfirmationWorkflowResult();

}  // namespace zelvo::korcontroller

#endif  // SIGNIN_KOR_CONTROLLER_SHARED_H_
