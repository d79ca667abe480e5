#ifndef IDENTITY_INFRA_FILE_UTILS_H_
#define IDENTITY_INFRA_FILE_UTILS_H_

#include <cstdint>
#include <string>
#include <vector>

// The identity library's own file, path and time helpers. Paths are UTF-8 texts; one slash
// joins components and a trailing slash is dropped. Results are booleans; nothing here logs or
// throws. Files are opened without following a link at their own name. No state; any thread.
namespace zelvo::kor::internal {

// Path texts.
bool AppendPathComponent(std::string& path, const std::string& component);
bool RemoveLastPathComponent(std::string& path);
// Drops the extension of the last component, then appends "." and `extension`.
bool ReplacePathExtension(std::string& path, const std::string& extension);
// False for an empty path, "/", or an extension that is not valid UTF-8 or holds a "/".
bool AppendPathExtension(std::string& path, const std::string& extension);
bool RemovePathExtension(std::string& path);
// The text after the last "." anywhere in the path (so "/a.b/c" gives "b/c"); false, with
// `extension` unchanged, for an empty path or one without a dot.
bool GetPathExtension(const std::string& path, std::string& extension);
// The last component as basename(3) gives it ("/" for "/", "." for "").
bool GetFileNameFromPath(const std::string& path, std::string& name);
// True when the text has no folder part.
bool IsBareFileName(const std::string& text);
// "folder/name.ext" becomes "folder/name YYYY-MM-DD HH-MM-SS-mmm.ext" (local time). Always true.
bool AddTimestampToFileName(std::string& path);

// Files and folders.
bool FileExists(const std::string& path);       // something that is not a folder
bool DirectoryExists(const std::string& path);
// Makes the folder and the missing ones above it (mode 0755).
bool CreateDirectory(const std::string& path);
// The size of the item itself (a link is not followed); `size` unchanged on failure.
bool GetFileSize(const std::string& path, int64_t& size);
// Copies a regular file into a new or emptied regular file (mode 0600 when created).
bool CopyFile(const std::string& source, const std::string& destination);
// Appends the whole content of the regular file to `text`.
bool ReadFile(const std::string& path, std::string& text);
// Creates or empties the file (mode 0600 when created) and writes `text`.
bool WriteFile(const std::string& path, const std::string& text);
bool DeleteFile(const std::string& path);
// Appends the names of the folder's regular files (not folders, links or other kinds).
void ListFilesInFolder(const std::string& folder, std::vector<std::string>& names);

// Process and time.
bool GetEnvironmentVariable(const std::string& name, std::string& value);
// The first line (without its line feed) of `folder` + `name`. Only a regular file that the
// effective user or root owns is read, so another user cannot plant one in a shared folder.
bool ReadFirstLineFromTmpFile(const std::string& name, std::string& line,
                              const std::string& folder = "/tmp/");
void GetTimeOfDay(int64_t& seconds, int64_t& microseconds);
// The local time as "2024-03-05 14-07-09-042": no colon or slash, sorts in time order.
bool GetTimestampText(std::string& text);
// The platform's start-up hook: nothing to do here.
void InitPlatform();

// One POSIX file descriptor, -1 when none is held.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }
  // True when nothing is held or close succeeds; a failed close keeps the descriptor.
  bool Close();

 private:
  int fd_ = -1;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_FILE_UTILS_H_
