#ifndef STANDINS_ROOT_HELPER_PROGRAM_LAUNCH_H_
#define STANDINS_ROOT_HELPER_PROGRAM_LAUNCH_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/files/scoped_fd.h"
#include "standins/root_helper/helper_request.h"

namespace root_helper {

// The process that sent a request, as the kernel reports it for the socket.
struct Caller {
  pid_t pid = 0;
  uid_t uid = 0;
};

// Opens the program of a request, once, for the checks and the start both: only the caller's
// own executable or the installed suite's installer, a regular file that nobody but its owner
// may change. None with `error` set otherwise.
std::optional<ScopedFd> OpenAllowedProgram(const std::string& path, const Caller& caller,
                                           const std::string& suiteInstaller, std::string& error);

// The folder that holds the program's bundle, or the program's own folder outside a bundle.
std::string FolderOfBundle(const std::string& programPath);

// Copies the request's files and folders, each to its destination below `folder`, never
// following a link and never reading or writing outside that folder.
bool CopyDependencies(const CreateProcessRequest& request, const std::string& folder,
                      std::string& error);

// Starts the opened program as root with a clean environment that names the caller and its
// standard streams on /dev/null; -1 on failure.
pid_t StartAsRoot(const ScopedFd& program, const CreateProcessRequest& request,
                  const Caller& caller);

}  // namespace root_helper

#endif  // STANDINS_ROOT_HELPER_PROGRAM_LAUNCH_H_
