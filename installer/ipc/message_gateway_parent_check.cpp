/*
 * Decides whether a process id names this same program run by a given user. A pidfd is taken
 * first, the /proc entries are read next, and signal 0 goes to the pidfd last; the answer rests on
 * that order.
 */
#include "installer/ipc/message_gateway_parent_check.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/files/scoped_fd.h"

namespace {

// Compares device and inode, so two paths to one file match while a copy does not; a failed stat
// counts as different.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Real and effective user of the process from its status file.
bool RunsAs(const std::string& processFolder, uid_t uid) {
  std::ifstream status(processFolder + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    long long real = -1;
    long long effective = -1;
    fields >> real >> effective;
    // From "Uid: 1000 1000 1000 1000" the first two numbers are used; fewer than two fail the
    // stream and so the check.
    return fields && real == static_cast<long long>(uid) && effective == static_cast<long long>(uid);
  }
  return false;
}

}  // namespace

bool IsValidParentProcess(pid_t pid, uid_t uid) {
  if (pid <= 0) return false;
  // The descriptor keeps naming this one process even if its number is later given to another.
  const ScopedFd pinned(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (!pinned.IsValid()) return false;
  const std::string folder = "/proc/" + std::to_string(pid);
  if (!SameFile(folder + "/exe", "/proc/self/exe") || !RunsAs(folder, uid)) return false;
  // Still the pinned process: had it ended and its id been reused, this would fail.
  return syscall(SYS_pidfd_send_signal, pinned.Get(), 0, nullptr, 0) == 0;
}
