#include "foundation/logging/log_rotation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "foundation/files/folder_walk.h"
#include "foundation/logging/log_file_access.h"
#include "foundation/logging/log_file_lock.h"
#include "foundation/logging/log_line.h"

namespace tarvo {
namespace {

constexpr int64_t kSecondsPerDay = 86'400;
// Folders below the log folder are only entered when their names begin with the log's name;
// the depth bound keeps a deep tree planted there from exhausting descriptors.
constexpr int kMaxFolderDepth = 16;

struct NameParts {
  std::string folder;
  std::string fileName;
  std::string stem;       // the file name without its extension
  std::string extension;  // without the "."; empty when the name has none
};

NameParts SplitLogPath(const std::string& logPath) {
  NameParts parts;
  const size_t slash = logPath.rfind('/');
  parts.folder = slash == std::string::npos ? "." : logPath.substr(0, slash);
  parts.fileName = slash == std::string::npos ? logPath : logPath.substr(slash + 1);
  const size_t dot = parts.fileName.rfind('.');
  parts.stem = dot == std::string::npos ? parts.fileName : parts.fileName.substr(0, dot);
  if (dot != std::string::npos) parts.extension = parts.fileName.substr(dot + 1);
  return parts;
}

// Regular files below `folderFd` whose names relative to the log folder begin with `stem`.
void CollectFiles(int folderFd, const std::string& prefix, const std::string& stem, int depth,
                  std::vector<std::string>& relativeNames) {
  std::vector<std::string> names;
  if (!folder_walk::ListFolder(folderFd, names)) return;
  for (const std::string& name : names) {
    const std::string relative = prefix + name;
    if (!relative.starts_with(stem)) continue;
    struct stat status {};
    if (fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(status.st_mode)) {
      relativeNames.push_back(relative);
    } else if (S_ISDIR(status.st_mode) && depth < kMaxFolderDepth) {
      const ScopedFd sub = folder_walk::OpenForReading(folderFd, name);
      if (sub.IsValid()) CollectFiles(sub.Get(), relative + "/", stem, depth + 1, relativeNames);
    }
  }
}

// Deletes the entry only while it is a regular file; a link swapped in is never followed.
void DeleteRegularFile(const std::string& path) {
  std::string folder, name;
  if (!folder_walk::SplitPath(path, folder, name)) return;
  const ScopedFd parent = folder_walk::OpenFolder(folder);
  if (!parent.IsValid()) return;
  struct stat status {};
  if (fstatat(parent.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(status.st_mode)) {
    unlinkat(parent.Get(), name.c_str(), 0);
  }
}

}  // namespace

uint64_t RotationSizeLimit(LogLevel threshold) {
  if (threshold == kLogLevelTrace) return 50ull * 1024 * 1024;
  if (threshold == kLogLevelDebug) return 20ull * 1024 * 1024;
  return 10ull * 1024 * 1024;
}

bool KeepsRotatedLogs(const std::string& logFolder) {
  // Nine bytes: a ninth one, such as a newline, defeats the marker.
  return log_file::ReadHead(logFolder + "/mqt.trace", 9) == "keeplogs";
}

std::string RotatedCopyName(const std::string& logPath, const std::string& stamp, int attempt) {
  const NameParts parts = SplitLogPath(logPath);
  std::string name = parts.folder + "/" + parts.stem + " " + stamp;
  // "_" sorts after ".", so a later copy of the same second also sorts as the newer one.
  if (attempt > 0) name += "_" + std::to_string(attempt);
  if (!parts.extension.empty()) name += "." + parts.extension;
  return name;
}

void PruneRotatedLogs(const std::string& logPath, int days, int64_t nowSeconds) {
  const NameParts parts = SplitLogPath(logPath);
  std::vector<std::string> datePrefixes;
  for (int day = 0; day < days; ++day) {
    datePrefixes.push_back(parts.stem + " " + FormatLogDate(nowSeconds - day * kSecondsPerDay));
  }
  const ScopedFd folder = folder_walk::OpenFolder(parts.folder);
  if (!folder.IsValid()) return;
  std::vector<std::string> relativeNames;
  CollectFiles(folder.Get(), "", parts.stem, 0, relativeNames);

  const std::string current = parts.folder + "/" + parts.fileName;
  const std::string lockFile = LogLockFilePath(current);
  std::vector<std::string> recent;
  for (const std::string& relative : relativeNames) {
    const std::string path = parts.folder + "/" + relative;
    if (path == lockFile) continue;
    const bool dated = std::any_of(datePrefixes.begin(), datePrefixes.end(),
                                   [&](const std::string& p) { return relative.starts_with(p); });
    if (relative == parts.fileName || dated) {
      recent.push_back(path);
    } else {
      DeleteRegularFile(path);
    }
  }
  // A blank sorts before ".", so the log itself sorts after its copies, and the copies by their
  // stamps: what stays is the log and the newest copies.
  std::sort(recent.begin(), recent.end());
  const size_t keep = static_cast<size_t>(days) + 1;
  for (size_t i = 0; i + keep < recent.size(); ++i) {
    if (recent[i] != current) DeleteRegularFile(recent[i]);
  }
}

}  // namespace tarvo
