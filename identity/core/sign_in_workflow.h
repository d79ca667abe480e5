#ifndef IDENTITY_CORE_SIGN_IN_WORKFLOW_H_
#define IDENTITY_CORE_SIGN_IN_WORKFLOW_H_

#include <string>

namespace zelvo::kor::internal {

inline constexpr char kSignInWorkflowId[] = "lumo_auth_workflow";
inline constexpr char kSignInWorkflowType[] = "EMBEDDED_BROWSER_AUTH_WORKFLOW";
// Fixed: the continuation after the workflow finds its request by this id.
inline constexpr char kSignInWorkflowInstanceId[] = "5f0c2a7e-93d1-4b6a-8e25-1c7d9b3f4a60";

// What the sign-in page needs to know.
struct SignInWorkflowRequest {
  std::string teskServiceUrl;  // the identity service's base address
  std::string authorizePath;   // "/tesk/authorize/v1"
  std::string clientId;
  std::string deviceId;  // the identifier sent with the device token
  std::string interceptUrl;
  std::string locale;  // "en_US" when empty
};

// The embedded-browser sign-in workflow: it opens the identity service's device sign-in for the
// client and ends when the browser reaches the intercept address. The entry address already
// has a query, so the application may append "&name=value" pairs. False when it cannot be
// written.
bool BuildSignInWorkflow(const SignInWorkflowRequest& request, std::string& workflow);

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_SIGN_IN_WORKFLOW_H_
