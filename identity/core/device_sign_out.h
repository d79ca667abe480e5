#ifndef IDENTITY_CORE_DEVICE_SIGN_OUT_H_
#define IDENTITY_CORE_DEVICE_SIGN_OUT_H_

#include "identity/core/user_principal_manager.h"

namespace zelvo::kor::internal {

class IdentityMgtSystemConnector;

// Signs the user out on this machine after the identity service refused the device token:
// removes the stored principal, empties the token caches and deletes the OS-user item. The
// status of the removal.
PrincipalMgrOperationStatus SignOutRejectedDevice(IUserPrincipalMgr& principals,
                                                  IdentityMgtSystemConnector& connector);

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_DEVICE_SIGN_OUT_H_
