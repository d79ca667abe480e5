#ifndef FOUNDATION_FILES_UNZIP_OUTPUT_FILE_H_
#define FOUNDATION_FILES_UNZIP_OUTPUT_FILE_H_

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "foundation/files/scoped_fd.h"

// A file written under a name that mkstemp picked (created exclusively, so never through a link)
// and renamed to its final name only once complete. Dropped before that, it is removed, so a
// failed entry leaves nothing behind.
// Thread safety: one thread at a time.
class UnzipOutputFile {
 public:
  UnzipOutputFile() = default;
  UnzipOutputFile(const UnzipOutputFile&) = delete;
  UnzipOutputFile& operator=(const UnzipOutputFile&) = delete;
  ~UnzipOutputFile() { Discard(); }

  // A hidden file in the open folder `folderFd`, reached through that descriptor rather than a
  // path that could be swapped underneath. errno tells why it failed.
  bool CreateIn(int folderFd);
  // A file named after `pathTemplate`, which ends in "XXXXXX".
  bool CreateAt(const std::string& pathTemplate);

  int fd() const { return fd_.Get(); }
  // The temporary file's path (relative to its folder for CreateIn).
  const std::string& name() const { return name_; }

  // Writes everything or fails.
  bool Write(const void* data, size_t size);
  bool SetMode(mode_t mode);
  // The mode a newly created file would get: 0666 without the process's umask bits.
  bool SetDefaultMode();
  // Closes the file and gives it the name `finalName` in its folder, replacing what is there
  // unless that is a folder.
  bool CommitAs(const std::string& finalName);
  // Closes and removes the file unless it was committed.
  void Discard();

 private:
  ScopedFd fd_;
  int folderFd_ = AT_FDCWD;
  std::string name_;
};

#endif  // FOUNDATION_FILES_UNZIP_OUTPUT_FILE_H_
