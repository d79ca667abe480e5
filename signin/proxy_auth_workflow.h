#ifndef SIGNIN_PROXY_AUTH_WORKFLOW_H_
#define SIGNIN_PROXY_AUTH_WORKFLOW_H_

#include <string>

namespace zelvo::korcontroller {

inline constexpr char kProxyAuthWorkflowId[] = "PROXY_AUTH_REQUIRED_SYSTEM_PREF";
inline constexpr char kProxyAuthWorkflowType[] = "PROXY_AUTH_WORKFLOW";
inline constexpr char kProxyAuthWorkflowInstanceId[] = "proxy_auth_required";

// The workflow the controller announces for a result that needs proxy credentials and carries
// no workflow of its own: the application asks the user for them. It has no addresses.
std::string ProxyAuthWorkflow();

}  // namespace zelvo::korcontroller

#endif  // SIGNIN_PROXY_AUTH_WORKFLOW_H_
