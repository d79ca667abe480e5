#ifndef PLATFORM_SYSTEM_PROCESS_STATUS_H_
#define PLATFORM_SYSTEM_PROCESS_STATUS_H_

#include <sys/types.h>

#include <optional>

// What the process table tells of this process and of other threads.
// Thread safety: no state; any thread.
namespace platform {

// This process's umask, read without changing it (umask(2) would race with other threads);
// nothing when the table cannot be read.
std::optional<mode_t> ReadOwnUmask();

// True only when the thread `tid` is certainly gone: no such thread, or one that has exited and
// waits to be reaped. A thread that cannot be looked at counts as alive.
bool ThreadIsGone(pid_t tid);

}  // namespace platform

#endif  // PLATFORM_SYSTEM_PROCESS_STATUS_H_
