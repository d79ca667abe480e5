/*
 * Runs all three clean-up steps whatever the first one returns: the status of the principal's
 * removal is kept aside and returned last, and a missing storage manager only skips the OS-user
 * deletion.
 */
#include "identity/core/device_sign_out.h"

#include "identity/core/identity_mgt_system_connector.h"
#include "identity/core/kor_lib_factory.h"

namespace zelvo::kor::internal {
namespace {

constexpr int32_t kStorageMode = 1;

}  // namespace

PrincipalMgrOperationStatus SignOutRejectedDevice(IUserPrincipalMgr& principals,
                                                  IdentityMgtSystemConnector& connector) {
  const PrincipalMgrOperationStatus removed = principals.RemovePrincipal();
  connector.ClearTokenCaches();
  if (const auto storage = KorLibFactory::CreateStorageManager(kStorageMode)) {
    storage->DeleteUserOSInfo();
  }
  return removed;
}

}  // namespace zelvo::kor::internal
