/*
 * Edits path texts and answers simple questions about what a path names. The text helpers never
 * touch the disk, and Dirname is the shared step for going up one folder. The queries differ on
 * links: the existence checks follow them, while size and permissions describe the link itself.
 */
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>

#include "foundation/files/file_utils.h"

namespace {

// POSIX dirname: "/a/b/" gives "/a", "a" gives ".", "/" stays "/".
std::string Dirname(const std::string& path) {
  // Three steps: skip trailing slashes, find the slash before the last name, then drop the whole
  // run of slashes there. "a//b//" thus gives "a".
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  const size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return ".";
  const size_t folderEnd = path.find_last_not_of('/', slash);
  return folderEnd == std::string::npos ? "/" : path.substr(0, folderEnd + 1);
}

}  // namespace

bool FileUtils::AppendPathComponent(std::string& path, const std::string& component) {
  if (path.empty() || component.empty()) return false;
  const size_t start = component.find_first_not_of('/');
  if (path.back() != '/') path += '/';
  // Leading slashes of the component are dropped so that they do not double the separator; "a"
  // with "//" becomes "a/".
  if (start != std::string::npos) path += component.substr(start);
  return true;
}

bool FileUtils::GetParentFolderPath(std::string& path) {
  if (path.empty()) return false;
  path = Dirname(path);
  return true;
}

bool FileUtils::GetFileName(const std::string& path, std::string& name) {
  const size_t slash = path.rfind('/');
  // Without a slash `name` keeps its old value, and the result is still true.
  if (slash != std::string::npos) name = path.substr(slash + 1);
  return true;
}

std::string ReplaceFileExtension(const std::string& path, const std::string& extension) {
  const size_t dot = path.rfind('.');
  return (dot == std::string::npos ? path : path.substr(0, dot)) + extension;
}

std::string FileUtils::FindExistingAncestor(const std::string& path) {
  std::string current = path;
  while (!current.empty()) {
    if (PathExists(current)) return current;
    std::string parent = Dirname(current);
    // Dirname returns "/" and "." unchanged, so this ends the climb: "x/y" is tried as "x/y", "x"
    // and ".".
    if (parent == current) return "";
    current = std::move(parent);
  }
  return "";
}

bool FileUtils::PathExists(const std::string& path) {
  struct stat status {};
  return !path.empty() && stat(path.c_str(), &status) == 0;
}

bool FileUtils::PathExistsWithFolderFlag(const std::string& path, bool& isFolder) {
  struct stat status {};
  const bool exists = !path.empty() && stat(path.c_str(), &status) == 0;
  // Set on every path, so a missing entry also reports false here.
  isFolder = exists && S_ISDIR(status.st_mode);
  return exists;
}

bool FileUtils::IsVolumeCaseSensitive(const std::string& path, bool& caseSensitive) {
  // Linux file systems do not report whether names are case-sensitive.
  return false;
}

bool FileUtils::GetFileSize(const std::string& path, uint64_t& size) {
  size = 0;
  struct stat status {};
  // For a symbolic link this is the length of its target text.
  if (path.empty() || lstat(path.c_str(), &status) != 0) return false;
  size = static_cast<uint64_t>(status.st_size);
  return true;
}

bool FileUtils::GetPosixPermissionsString(const std::string& path, std::string& text) {
  struct stat status {};
  if (path.empty() || lstat(path.c_str(), &status) != 0) return false;
  char buffer[32];
  // The mask drops the file type, and the number is printed in decimal: 0755 becomes "493".
  std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(status.st_mode & 07777));
  text = buffer;
  return true;
}
