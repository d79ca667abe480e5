#ifndef PLATFORM_DESKTOP_DETACHED_START_H_
#define PLATFORM_DESKTOP_DETACHED_START_H_

#include <string>
#include <vector>

namespace platform {

// Starts `program` with exactly `arguments` (no shell) detached from us: in its own session,
// never our child once started, standard input from /dev/null, no descriptor of ours but the
// standard three. True once the program's exec has succeeded; the call does not wait for the
// program itself. Thread safety: any thread.
bool StartDetached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace platform

#endif  // PLATFORM_DESKTOP_DETACHED_START_H_
