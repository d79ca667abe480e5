/*
 * Implements deleting, renaming, copying, writing, reading and listing for FileUtils, working on
 * open folder descriptors where it changes something. Delete, rename, single copy and write let
 * folder_walk::OpenParent turn a path into an open parent folder and a last name, then act on that
 * name, so a folder swapped on the way afterwards cannot redirect them. Copies go through
 * tree_copy, writes through a temporary file and a rename. Failures come back as false, and some
 * are logged as well.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/files/copy_tree.h"
#include "foundation/files/file_text_decoding.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/folder_walk.h"
#include "foundation/logging/logger.h"
#include "foundation/text/text_checks.h"
#include "platform/files/file_io.h"

namespace {

// Bounds the retries after name clashes in WriteAtomically, so that sixteen in a row end in
// failure, not in an endless loop.
constexpr int kTemporaryNameAttempts = 16;

// Far above any text file the installer reads whole.
constexpr size_t kMaxFileContentBytes = 64u << 20;

// Writes a temporary file beside the target and renames it over the target, so readers see
// the old or the new content and a link at the target is replaced, never written through.
bool WriteAtomically(const std::string& path, const std::string& content) {
  ScopedFd folder;
  std::string name;
  if (!folder_walk::OpenParent(path, folder, name)) return false;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::string temporary = folder_walk::TemporaryName();
    // O_EXCL fails on an existing name, even a link, so the content never lands in a file that was
    // already there. The umask cuts the mode: 0666 with umask 022 gives 0644.
    ScopedFd file(openat(folder.Get(), temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.IsValid()) {
      if (errno == EEXIST) continue;
      return false;
    }
    // Flushed before the rename, since a crash could otherwise leave the target name on a file
    // whose content never reached the disk.
    const bool written = platform::WriteAll(file.Get(), content) && fsync(file.Get()) == 0;
    file.Reset();
    if (written && renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) == 0) {
      return true;
    }
    // Saved across the cleanup, as unlinkat may overwrite errno.
    const int error = errno;
    unlinkat(folder.Get(), temporary.c_str(), 0);
    errno = error;
    return false;
  }
  return false;
}

// Also false for a path that is missing, unreadable or not a folder. DeleteDirectoryAtPath then
// goes on to the removal, which is how a plain file can be deleted with recursive off.
bool HasEntries(const std::string& path) {
  const ScopedFd folder = folder_walk::OpenFolder(path);
  if (!folder.IsValid()) return false;
  const ScopedFd readable = folder_walk::OpenForReading(folder.Get(), "");
  std::vector<std::string> names;
  return readable.IsValid() && folder_walk::ListFolder(readable.Get(), names) && !names.empty();
}

// Appends matches depth first. relative grows with each level while prefix stays the same: prefix
// "/t/", relative "sub" and name "c.xml" give "/t/sub/c.xml". A folder that cannot be listed is
// passed over without an error.
void CollectFiles(int folderFd, const std::string& relative, const std::string& prefix,
                  const std::string& suffix, bool recursive, std::vector<std::string>& paths) {
  std::vector<std::string> names;
  if (!folder_walk::ListFolder(folderFd, names)) return;
  for (const std::string& name : names) {
    const std::string entry = relative.empty() ? name : relative + "/" + name;
    struct stat status {};
    // Without following links, a link to a folder is no folder here, so the recursion cannot run
    // in circles.
    const bool isFolder = fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISDIR(status.st_mode);
    if (isFolder && !recursive) continue;
    // Shuts out an entry that is nothing but the suffix, judged by the relative path: for ".xml",
    // the entry ".xml" is dropped (4 > 4 fails) but "sub/.xml" is taken (8 > 4). In a recursive
    // search folders can match too.
    if (entry.size() > suffix.size() && entry.ends_with(suffix)) paths.push_back(prefix + entry);
    if (isFolder) {
      const ScopedFd subfolder = folder_walk::OpenForReading(folderFd, name);
      if (subfolder.IsValid()) CollectFiles(subfolder.Get(), entry, prefix, suffix, recursive, paths);
    }
  }
}

}  // namespace

bool FileUtils::DeleteFile(const std::string& path) {
  if (!PathExists(path)) return true;
  ScopedFd folder;
  std::string name;
  if (!folder_walk::OpenParent(path, folder, name)) return false;
  struct stat status {};
  if (fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // AT_REMOVEDIR is required for folders and removes only empty ones, so a folder with content
  // makes the call fail and stays whole.
  return unlinkat(folder.Get(), name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) == 0;
}

bool DeleteDirectory(const std::string& path, bool recursive, tarvo::Logger* logger,
                     bool logSuccess, bool checkSpecial) {
  return FileUtils::DeleteDirectoryAtPath(path, recursive, logger, logSuccess, checkSpecial);
}

bool FileUtils::DeleteDirectoryAtPath(const std::string& path, bool recursive,
                                      tarvo::Logger* logger, bool logSuccess, bool checkSpecial) {
  if (path.empty()) return false;
  if (checkSpecial && IsSpecialPath(path, nullptr)) {
    tarvo::LogTo(logger, tarvo::kLogLevelWarn, "FileUtils",
                 "Directory to delete: %s is a special path, skipping.", path.c_str());
    return false;
  }
  // RemoveTree takes the content along, so a filled folder has to be stopped here.
  if (!recursive && HasEntries(path)) return false;
  ScopedFd folder;
  std::string name;
  if (!folder_walk::OpenParent(path, folder, name) ||
      !folder_walk::RemoveTree(folder.Get(), name)) {
    tarvo::LogTo(logger, tarvo::kLogLevelWarn, "FileUtils", "Failed to remove file. Error: %s",
                 std::strerror(errno));
    return false;
  }
  if (logSuccess) {
    tarvo::LogTo(logger, tarvo::kLogLevelInfo, "FileUtils",
                 "Successfully deleted directory from path: %s. Recursive: %d", path.c_str(),
                 recursive ? 1 : 0);
  }
  return true;
}

bool FileUtils::RenameDirectory(const std::string& oldPath, const std::string& newPath,
                                tarvo::Logger* logger) {
  ScopedFd oldFolder, newFolder;
  std::string oldName, newName;
  if (folder_walk::OpenParent(oldPath, oldFolder, oldName) &&
      folder_walk::OpenParent(newPath, newFolder, newName) &&
      renameat(oldFolder.Get(), oldName.c_str(), newFolder.Get(), newName.c_str()) == 0) {
    return true;
  }
  // Read before the logging call, which could change errno.
  const int error = errno;
  tarvo::LogTo(logger, tarvo::kLogLevelError, "FileUtils",
               "Failed to rename Error code (%d:%s) the directory from %s to %s.", error,
               std::strerror(error), oldPath.c_str(), newPath.c_str());
  return false;
}

bool FileUtils::CopyFile(const std::string& source, const std::string& destination,
                         bool overwrite, tarvo::Logger* logger) {
  bool sourceIsFolder = false;
  // The old destination goes only when the source exists and is not a folder, so a wrong source
  // path does not cost the caller the old file.
  if (overwrite && PathExistsWithFolderFlag(source, sourceIsFolder) && !sourceIsFolder &&
      !DeleteFile(destination)) {
    tarvo::LogTo(logger, tarvo::kLogLevelError, "FileUtils",
                 "Unable to delete destination file '%s'.", destination.c_str());
    return false;
  }
  std::string destinationFolder = destination;
  if (GetParentFolderPath(destinationFolder)) {
    // The result can be ignored: if the folder is still missing, OpenParent below fails and the
    // error is logged there.
    CreateDirectoryWithAttributes(destinationFolder, nullptr, false);
  }
  ScopedFd sourceParent, destinationParent;
  std::string sourceName, destinationName;
  if (!folder_walk::OpenParent(source, sourceParent, sourceName) ||
      !folder_walk::OpenParent(destination, destinationParent, destinationName) ||
      !tree_copy::CopyEntry(sourceParent.Get(), sourceName, destinationParent.Get(),
                            destinationName, tree_copy::CopyOptions{})) {
    tarvo::LogTo(logger, tarvo::kLogLevelError, "FileUtils",
                 "Error Failed to copy src file '%s' to dst file '%s'.", source.c_str(),
                 destination.c_str());
    return false;
  }
  return true;
}

bool FileUtils::CopyFolderWithDitto(const std::string& source, const std::string& destination) {
  bool sourceIsFolder = false;
  // Checked before CreateFolders, so a missing source or a plain file leaves no new destination
  // folder behind.
  if (!PathExistsWithFolderFlag(source, sourceIsFolder) || !sourceIsFolder) return false;
  const ScopedFd sourceFolder = folder_walk::OpenFolder(source);
  const ScopedFd destinationFolder = folder_walk::CreateFolders(destination, nullptr);
  if (!sourceFolder.IsValid() || !destinationFolder.IsValid()) return false;
  const ScopedFd in = folder_walk::OpenForReading(sourceFolder.Get(), "");
  const ScopedFd out = folder_walk::OpenForReading(destinationFolder.Get(), "");
  if (!in.IsValid() || !out.IsValid()) return false;
  tree_copy::CopyOptions options;
  options.merge = true;
  // Giving files to another user takes root rights, so owners are kept only then.
  options.keepOwner = geteuid() == 0;
  options.skipQuarantine = true;
  return tree_copy::CopyFolderContent(in.Get(), out.Get(), options);
}

bool FileUtils::CreateFileWithContentAtPath(const std::string& path, const std::string& content,
                                            tarvo::Logger* logger, bool allowLinks) {
  if (path.empty()) return false;
  if (!allowLinks) {
    // A link among the parents refuses the write; a link at the path itself is removed. A dangling
    // one survives DeleteFile, whose existence test follows links, but the rename in
    // WriteAtomically replaces it.
    const int linkStatus = CheckSymbolicLink(path, true);
    if (linkStatus == kParentIsSymbolicLink) return false;
    if (linkStatus == kPathIsSymbolicLink && !DeleteFile(path)) return false;
  }
  return WriteAtomically(path, content);
}

// lstat leaves only the last part of a path unfollowed, so links further up are found by testing
// each parent in turn. For "/a/b/c" with "b" a link, the first lstat sees "c", then the loop tests
// "/a/b" and returns kParentIsSymbolicLink. Missing parts do not stop the walk.
int CheckSymbolicLink(const std::string& path, bool walkUp) {
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) return kPathIsSymbolicLink;
  if (!walkUp) return kNoSymbolicLink;
  std::string current = path;
  for (;;) {
    std::string parent = current;
    if (!FileUtils::GetParentFolderPath(parent) || parent == current || parent == "/var") {
      return kNoSymbolicLink;
    }
    // A link that only root can change is one the safe walk follows anyway, such as
    // "/home" -> "/var/home".
    if (lstat(parent.c_str(), &status) == 0 && S_ISLNK(status.st_mode) &&
        !folder_walk::IsRootOnlyLink(parent)) {
      return kParentIsSymbolicLink;
    }
    current = std::move(parent);
  }
}

bool FileUtils::ReadFileContent(const std::string& path, std::string& text) {
  std::string content;
  if (platform::ReadWholeFile(path, {kMaxFileContentBytes, true}, content) !=
      platform::FileReadStatus::kOk) {
    return false;
  }
  // Valid UTF-8 is passed on byte for byte, and only other content goes through detection. text is
  // assigned on success alone, so the caller's value survives a failure.
  if (text_checks::IsValidUTF8(content)) {
    text = content;
    return true;
  }
  std::string converted;
  if (!DecodeWithDetectedEncoding(content, converted)) return false;
  text = std::move(converted);
  return true;
}

bool FileUtils::GetFilesWithExtension(const std::string& folder, const std::string& extension,
                                      std::vector<std::string>& paths, bool recursive) {
  // Takes "xml" and ".xml" alike. An empty extension becomes ".", which matches names ending in a
  // dot.
  const std::string suffix = !extension.empty() && extension[0] == '.' ? extension : "." + extension;
  const ScopedFd opened = folder_walk::OpenFolder(folder);
  // A folder that cannot be opened counts as one without matches: the result is true and paths
  // stays as it was.
  if (!opened.IsValid()) return true;
  const ScopedFd readable = folder_walk::OpenForReading(opened.Get(), "");
  if (!readable.IsValid()) return true;
  const std::string prefix = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
  CollectFiles(readable.Get(), "", prefix, suffix, recursive, paths);
  return true;
}
