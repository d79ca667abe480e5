#ifndef INSTALLER_LOG_INSTALLER_LOG_H_
#define INSTALLER_LOG_INSTALLER_LOG_H_

#include "foundation/system/nev_utils_log.h"

namespace tarvo {
class Logger;
}

// The one log entry of installer code. `module` is the hook's module text, `category` the
// caller's class or area ("WorkflowManager"), `tag` names an error class or operation or is
// empty; the fourth text is not used. The record goes to the installer log with the module
// text as both module and sub-tag. Always returns 0; without a logger the line is dropped.
// Thread safety: any thread; names and record are written as one step.
int InstallerLogCallback(int level, const char* module, const char* category, const char* ignored,
                         const char* tag, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

// Every log call of installer code: when InstallerLogHook.function is set, call it with
// (level, InstallerLogHook.module, category, "", tag, format, arguments...); LogToInstaller
// makes that call with an empty tag. The pair is the entry the utility library takes, so
// installer code hands it on as it is.
inline constexpr InstallerLogEntry InstallerLogHook{&InstallerLogCallback, "NEVB"};

// The logger the callback writes through, the application context's; null drops every line.
// Clearing it waits until no log call uses the old logger, which may then be deleted.
void SetInstallerLogger(tarvo::Logger* logger);

#endif  // INSTALLER_LOG_INSTALLER_LOG_H_
