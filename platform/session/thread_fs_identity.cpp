#include "platform/session/thread_fs_identity.h"

#include <grp.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace platform {
namespace {

// An invalid id changes nothing and returns the id in effect.
constexpr uid_t kQuery = static_cast<uid_t>(-1);

std::vector<gid_t> ThreadGroups() {
  const int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
  if (count > 0 && getgroups(count, groups.data()) != count) groups.clear();
  std::sort(groups.begin(), groups.end());
  return groups;
}

// The raw system call: the C library's setgroups changes every thread of the process.
bool SetThreadGroups(const std::vector<gid_t>& groups) {
  return syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

}  // namespace

FsIdentity CurrentThreadFsIdentity() {
  return FsIdentity{static_cast<uid_t>(setfsuid(kQuery)), static_cast<gid_t>(setfsgid(kQuery)),
                    ThreadGroups()};
}

bool SetThreadFsIdentity(const FsIdentity& identity) {
  // Groups and group first while the thread still acts as root, then the user; the groups and
  // group again for the way back, where root's rights return only with the user id.
  std::vector<gid_t> groups = identity.groups;
  std::sort(groups.begin(), groups.end());
  SetThreadGroups(groups);
  setfsgid(identity.gid);
  setfsuid(identity.uid);
  SetThreadGroups(groups);
  setfsgid(identity.gid);
  const FsIdentity now = CurrentThreadFsIdentity();
  return now.uid == identity.uid && now.gid == identity.gid && now.groups == groups;
}

FsIdentity UserFsIdentity(uid_t uid, gid_t gid, const std::string& name) {
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  if (!name.empty()) {
    while (getgrouplist(name.c_str(), gid, groups.data(), &count) < 0 &&
           static_cast<size_t>(count) > groups.size() && count < 65536) {
      groups.resize(static_cast<size_t>(count));
    }
  }
  if (name.empty() || static_cast<size_t>(count) > groups.size()) {
    groups.assign(1, gid);
  } else {
    groups.resize(static_cast<size_t>(count));
  }
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  return FsIdentity{uid, gid, groups};
}

}  // namespace platform
