#ifndef PLATFORM_SYSTEM_PROCESS_MEMORY_H_
#define PLATFORM_SYSTEM_PROCESS_MEMORY_H_

#include <sys/types.h>

#include <cstdint>

namespace platform {

// The bytes of memory the process `pid` holds resident now, from /proc/<pid>/statm. False when
// the process is gone or the table cannot be read. Thread safety: any thread.
bool ReadResidentBytes(pid_t pid, uint64_t& bytes);

}  // namespace platform

#endif  // PLATFORM_SYSTEM_PROCESS_MEMORY_H_
