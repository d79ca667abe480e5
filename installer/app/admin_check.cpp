#include "installer/app/admin_check.h"

#include <unistd.h>

#include <atomic>

namespace {

// -1: the effective user id decides; 0 or 1: a test's answer.
std::atomic<int> adminOverride{-1};

}  // namespace

bool IsRunningAsAdmin() {
  const int value = adminOverride.load();
  return value < 0 ? geteuid() == 0 : value == 1;
}

void SetRunningAsAdminForTesting(std::optional<bool> admin) {
  adminOverride.store(admin ? (*admin ? 1 : 0) : -1);
}
