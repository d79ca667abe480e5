#ifndef PLATFORM_SESSION_THREAD_FS_IDENTITY_H_
#define PLATFORM_SESSION_THREAD_FS_IDENTITY_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// The user, group and supplementary groups the calling thread's file accesses are checked
// against. On Linux these belong to one thread, so switching them leaves the process's other
// threads as they were.
struct FsIdentity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  bool operator==(const FsIdentity&) const = default;
};

FsIdentity CurrentThreadFsIdentity();

// Switches the calling thread only. True when the identity is in effect afterwards; a process
// without the right to switch gets false.
bool SetThreadFsIdentity(const FsIdentity& identity);

// The identity of a user: its id, its primary group and the groups the group database gives
// the user name (only the primary group when the name is empty or unknown there).
FsIdentity UserFsIdentity(uid_t uid, gid_t gid, const std::string& name);

}  // namespace platform

#endif  // PLATFORM_SESSION_THREAD_FS_IDENTITY_H_
