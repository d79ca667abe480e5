#ifndef INSTALLER_IPC_MESSAGE_GATEWAY_PARENT_CHECK_H_
#define INSTALLER_IPC_MESSAGE_GATEWAY_PARENT_CHECK_H_

#include <sys/types.h>

// True when process `pid` runs, runs the same executable file as this process, and runs as
// `uid` (real and effective user). The process is pinned while it is checked, so a process id
// reused in between does not pass.
bool IsValidParentProcess(pid_t pid, uid_t uid);

#endif  // INSTALLER_IPC_MESSAGE_GATEWAY_PARENT_CHECK_H_
