#ifndef INSTALLER_APP_ADMIN_CHECK_H_
#define INSTALLER_APP_ADMIN_CHECK_H_

#include <optional>

// Whether this process runs as root: its effective user id is 0. Tests, which run as root in
// CI, set the answer to walk the other branch.
// Thread safety: any thread.
bool IsRunningAsAdmin();
// nullopt returns to the effective user id.
void SetRunningAsAdminForTesting(std::optional<bool> admin);

#endif  // INSTALLER_APP_ADMIN_CHECK_H_
