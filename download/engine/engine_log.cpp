#include "download/engine/engine_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "foundation/files/file_utils.h"
#include "foundation/logging/log_file_access.h"
#include "foundation/logging/log_folders.h"
#include "foundation/logging/log_target_default.h"
#include "foundation/logging/log_target_registry.h"
#include "platform/session/console_user.h"

namespace dle {
namespace {

constexpr const char* kTargetListName = "VEM";
constexpr const char* kLogFileName = "DLM.log";

// The logger only names the target list, so it lives as long as the process: a line written
// by a late thread never reaches a freed logger. The target comes and goes with the log, and
// the registry keeps a removed target from being written to.
struct EngineLogState {
  std::mutex mutex;
  tarvo::Logger logger{kTargetListName};
  std::unique_ptr<tarvo::LogTargetDefault> target;  // guarded by mutex
  std::atomic<bool> created{false};
};

EngineLogState& State() {
  static EngineLogState state;
  return state;
}

// A root process writes only into a log that root or the console user owns: a file of anyone
// else's under that name was not made by us. The open itself refuses links and non-regular
// files.
bool ExistingLogMayBeUsed(const std::string& path) {
  if (geteuid() != 0) return true;
  const ScopedFd file = tarvo::log_file::OpenForReading(path);
  if (!file.IsValid()) return true;
  struct stat status {};
  if (fstat(file.Get(), &status) != 0) return false;
  if (status.st_uid == 0) return true;
  const std::optional<platform::ConsoleUser> user = platform::GetConsoleUser();
  return user && status.st_uid == user->uid;
}

}  // namespace

bool GetEngineLogFolder(std::string& folder) {
  std::string logs;
  if (!tarvo::GetUserLogsFolder(logs)) return false;
  folder = logs + "/Orvane/ZOV/ZelvoDownload";
  bool isFolder = false;
  if (FileUtils::PathExistsWithFolderFlag(folder, isFolder) && isFolder) return true;
  // Made as the console user, mode 0755; a failure leaves the target writing where it can.
  return FileUtils::CreateConsoleUserFolders(folder);
}

void CreateEngineLog() {
  EngineLogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.created) return;
  state.target = std::make_unique<tarvo::LogTargetDefault>(kTargetListName);
  std::string folder;
  GetEngineLogFolder(folder);
  state.target->SetLogFile(kLogFileName, folder.c_str());
  state.target->SetLogLevel(tarvo::kLogLevelInfo);
  if (ExistingLogMayBeUsed(folder + "/" + kLogFileName)) {
    tarvo::LogTargetRegistry::GetInstance().AddLogTarget(state.target.get());
  }
  state.created = true;
}

void ReleaseEngineLog() {
  EngineLogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.created) return;
  tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(state.target.get());
  state.created = false;
  state.target.reset();
}

tarvo::Logger* GetEngineLogger() {
  EngineLogState& state = State();
  if (!state.created) CreateEngineLog();
  return &state.logger;
}

void EngineLog(tarvo::LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  GetEngineLogger()->LogV(level, "", "", format, args);
  va_end(args);
}

}  // namespace dle
