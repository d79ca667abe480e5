#ifndef PLATFORM_FILES_ROOT_CONTROL_H_
#define PLATFORM_FILES_ROOT_CONTROL_H_

#include <string>

namespace platform {

// Whether nobody but root can change what `path` names: the file and every folder above it,
// along every link on the way, are owned by root and writable by no one else. A folder that
// others may write counts only when it is sticky and of root's group, as /tmp: there nobody can
// replace root's entries. A relative path starts at the working folder.
// False with `reason` naming the entry at fault and its owner, or why the path could not be
// followed. Thread safety: no state; any thread.
bool IsControlledByRootOnly(const std::string& path, std::string& reason);

}  // namespace platform

#endif  // PLATFORM_FILES_ROOT_CONTROL_H_
