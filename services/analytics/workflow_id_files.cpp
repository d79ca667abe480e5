#include "services/analytics/workflow_id_files.h"

#include "foundation/files/file_utils.h"
#include "foundation/files/switch_to_login_user_guard.h"
#include "foundation/logging/logger.h"
#include "foundation/text/string_utils.h"

namespace {

constexpr char kBootstrapperIdFile[] = "temp_wur_wid";
constexpr char kInstallerIdFile[] = "temp_ins_wur_wid";
constexpr char kCategory[] = "WorkflowID";
constexpr char kWriteFailed[] = "Failed to create workflowID file at: %s";

// The Tarvo folder, made when missing. Both folders belong to the console user, so a root
// process never leaves one in the user's home that the user's own processes cannot write to.
std::string IdFolder() {
  std::string path;
  FileUtils::GetOrCreateFolderPath(FOLDER_USER_ZELVO, path, true);
  path.clear();
  FileUtils::GetOrCreateFolderPath(FOLDER_USER_Tarvo, path, true);
  return path;
}

std::string IdFilePath(const char* fileName) {
  std::string path = IdFolder();
  if (fileName != nullptr) FileUtils::AppendPathComponent(path, fileName);
  return path;
}

std::string NewWorkflowId() {
  std::string guid;
  return StringUtils::utilCreateGUID(guid) ? "{" + guid + "}" : kDefaultWorkflowId;
}

enum class ShortFile { kDelete, kOverwrite };

// The id kept at `path`, else a new one written there; `stored` tells whether it is kept.
std::string ReadOrMakeId(const std::string& path, ShortFile shortFile, bool& stored) {
  // The file lies in the user's folder: it is read and written with the user's rights, so a
  // link there cannot make a root process read or replace anything the user could not.
  const SwitchToLoginUserGuard asUser;
  std::string content;
  if (!path.empty() && FileUtils::PathExists(path) && FileUtils::ReadFileContent(path, content)) {
    stored = content.size() >= kWorkflowIdLength;
    if (stored) return content.substr(0, kWorkflowIdLength);
    if (shortFile == ShortFile::kDelete) FileUtils::DeleteFile(path);
  }
  const std::string id = NewWorkflowId();
  stored = FileUtils::CreateFileWithContentAtPath(path, id, nullptr, false);
  return id;
}

const char* InstallerFileName(int kind) {
  switch (kind) {
    case 1: return kBootstrapperIdFile;
    case 2: return kInstallerIdFile;
    default: return nullptr;
  }
}

// The id of an installer kind; `stored` tells whether it is kept at `path`.
std::string InstallerId(int kind, std::string& path, bool& stored) {
  path = IdFilePath(InstallerFileName(kind));
  return ReadOrMakeId(path, ShortFile::kDelete, stored);
}

const char* AnalyticsFileName(int kind) {
  switch (kind) {
    case 0: return kBootstrapperIdFile;
    case 1: return kInstallerIdFile;
    default: return nullptr;
  }
}

}  // namespace

std::string getWorkflowIdFilePath(int kind) { return IdFilePath(InstallerFileName(kind)); }

std::string getWorkflowID(tarvo::Logger* logger, int kind) {
  std::string path;
  bool stored = false;
  std::string id = InstallerId(kind, path, stored);
  if (!stored) tarvo::LogTo(logger, tarvo::kLogLevelWarn, kCategory, kWriteFailed, path.c_str());
  return id;
}

std::string WorkflowIdFiles::getWorkflowID(int kind) {
  std::string path;
  bool stored = false;
  std::string id = InstallerId(kind, path, stored);
  if (!stored) LogToInstaller(log_, tarvo::kLogLevelWarn, kCategory, kWriteFailed, path.c_str());
  return id;
}

std::string getAnalyticsWorkflowIdFilePath(int kind) { return IdFilePath(AnalyticsFileName(kind)); }

std::string getAnalyticsWorkflowID(int kind) {
  bool stored = false;
  return ReadOrMakeId(getAnalyticsWorkflowIdFilePath(kind), ShortFile::kOverwrite, stored);
}
