#ifndef SERVICES_ANALYTICS_WORKFLOW_ID_FILES_H_
#define SERVICES_ANALYTICS_WORKFLOW_ID_FILES_H_

#include <string>

#include "foundation/system/nev_utils_log.h"
#include "installer/workflow/neighbours/online_services.h"

namespace tarvo {
class Logger;
}

// The workflow ids of the console user: "{" + GUID + "}", one per file in the user's
// Application Support/Zelvo/Tarvo folder, so that every run, both installer processes and the
// desktop service carry the same id until the file is removed. Nothing is cached: every call
// reads the file again, and every write replaces it whole, so concurrent processes agree on the
// last writer's id. A caller always gets an id; one that could not be stored is fresh on every
// call. The folders and files are made as the console user, also by a root process.
// Thread safety: any thread.

// The id used when no GUID can be made.
inline constexpr char kDefaultWorkflowId[] = "{WDEFAULT-D7CA-4F31-B4C0-15DB86C98250}";
inline constexpr size_t kWorkflowIdLength = 38;

// The installer's kinds: 1 "temp_wur_wid" (the bootstrapper's id), 2 "temp_ins_wur_wid" (the
// installer's). Any other kind gives the folder itself, where no id can be kept. A file shorter
// than an id is deleted before a new id is written; a failed write is logged to `logger`.
std::string getWorkflowIdFilePath(int kind);
std::string getWorkflowID(tarvo::Logger* logger, int kind);

// The analytics senders' kinds: 0 "temp_wur_wid", 1 "temp_ins_wur_wid". A short file is
// overwritten; nothing is logged.
std::string getAnalyticsWorkflowIdFilePath(int kind);
std::string getAnalyticsWorkflowID(int kind);

// The installer's kinds behind the core's interface; a failed write is logged to `log`.
class WorkflowIdFiles : public WorkflowIdStore {
 public:
  explicit WorkflowIdFiles(InstallerLogEntry log) : log_(log) {}
  std::string getWorkflowID(int kind) override;

 private:
  const InstallerLogEntry log_;
};

#endif  // SERVICES_ANALYTICS_WORKFLOW_ID_FILES_H_
