#ifndef FOUNDATION_SECURITY_ROOT_RUN_POLICY_H_
#define FOUNDATION_SECURITY_ROOT_RUN_POLICY_H_

#include <string>

#include "foundation/system/nev_utils_log.h"

// The one decision on what a process may run or load. A process that is not root runs what it
// is given. A root process runs or loads a program, library or tool only when nobody but root
// can change the file or any folder above it (platform::IsControlledByRootOnly); whoever could
// would otherwise choose what runs as root. Every spawn of the utility library asks it, and so
// does every loader of code. Thread safety: any thread.

// False when a root process must not run `path`; the refusal is logged, naming the path at
// fault and its owner, through the entry set with SetRootRunRefusalLog.
bool MayRunProgram(const std::string& path);

// Where refusals are logged: an entry of static storage, or null to log nothing (the default).
void SetRootRunRefusalLog(const InstallerLogEntry* entry);

#endif  // FOUNDATION_SECURITY_ROOT_RUN_POLICY_H_
